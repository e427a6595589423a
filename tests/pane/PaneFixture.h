#pragma once

#include "core/FileItem.h"
#include "support/TempDir.h"
#include "support/ListedAfter.h"
#include "pane/FilePane.h"
#include "pane/PaneOptions.h"
#include "support/ScopedKeyboard.h"
#include "support/ScopedServices.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Runs the event loop until `done` holds or `ms` pass; returns whether it held.
bool waitFor(const std::function<bool()>& done, int ms = 5000);

// A scratch folder tree, a pane, and a beeper that counts.
class PaneFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string root() const { return dir_.path().toStdString(); }
    std::string path(const std::string& relative) const { return root() + "/" + relative; }
    void mkdir(const std::string& relative) const;
    void write(const std::string& relative, const std::string& content = "") const;
    void setMtime(const std::string& relative, int64_t seconds) const;

    // Navigates and waits until the listing of that folder is applied.
    void go(const std::string& path, bool record = true, const std::vector<std::string>& select = {});
    // Waits for the next listing to be applied after `action`.
    void afterLoad(const std::function<void()>& action);
    // Runs `action`, which sends the pane to `target`, and waits until the
    // listing of `target` (or its failure) is applied. A reload of the folder
    // shown before, which the watch may start while the new folder is still
    // being checked, ends no wait.
    void afterLoad(const std::function<void()>& action, const std::string& target);

    std::vector<std::string> names() const;
    // The names of the selected items, in the pane's order.
    std::vector<std::string> selectedNames() const;
    int beeps() const { return desktop_->beeps; }
    // What the pane asked of the desktop (opened URLs, reveals, launches).
    Platform::RecordingDesktopServices& desktop() const { return *desktop_; }

    // The switches of the test's panes: hidden items shown, no folder sizes, no visits counted.
    std::shared_ptr<PaneOptions> options = std::make_shared<PaneOptions>();
    std::unique_ptr<FilePane> pane;

private:
    // The tests press keys with Ctrl, Alt or Shift and never let go of them.
    ScopedKeyboardModifiers heldKeys_;
    ScratchDir dir_;
    RecordedDesktop desktop_;
};

// An item made in memory, for the row engine's tests.
FileItemPtr makeItem(const std::string& name, bool isDir, int64_t size = 0, int64_t seconds = 0,
                     bool isPackage = false, bool isHidden = false);
