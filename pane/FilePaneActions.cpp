// FilePane: the helpers that make up the list's interaction (input, item
// actions, clipboard, drag and drop, archives, menus), and the pane's entry
// points that forward to them.
#include "core/Settings.h"
#include "pane/ArchiveView.h"
#include "pane/FilePane.h"
#include "pane/ItemActions.h"
#include "pane/PaneAddressBar.h"
#include "pane/PaneClipboard.h"
#include "pane/PaneDrop.h"
#include "pane/PaneHost.h"
#include "pane/PaneInput.h"
#include "pane/PaneKeyMap.h"
#include "pane/PaneMenus.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"
#include "transfer/TransferJob.h"

#include <QHeaderView>
#include <algorithm>
#include <cmath>

namespace {

// The pane's side of its list's input.
class ListInput final : public PaneInputTarget {
public:
    explicit ListInput(FilePane& pane) : pane_(pane) {}

    void activate() override { pane_.activate(); }
    bool mapKey(QKeyEvent* event) override { return pane_.handleKey(event); }
    void copySelection(bool cut) override { pane_.copySelection(cut); }
    void paste() override { pane_.paste(); }
    void goUp() override { pane_.goUp(); }
    void otherMouse(Qt::MouseButton button, const QPoint& at) override { pane_.otherMouse(button, at); }
    void zoomFont(double step) override { pane_.zoomFont(step); }
    bool dropEvent(QEvent* event) override { return pane_.drop()->dropEvent(event); }
    void popupRows(const QPoint& globalPos) override { pane_.menus()->popupRows(globalPos); }

private:
    FilePane& pane_;
};

} // namespace

// Creates the helpers that the pane's entry points below use without a null check, so this must
// run before any key, click, drop or menu reaches the pane. It dereferences table_ and selection_,
// which must therefore exist already.
void FilePane::attachHelpers()
{
    archiveView_ = new ArchiveView(*this);
    actions_ = new ItemActions(*this);
    clipboard_ = new PaneClipboard(*this);
    drop_ = new PaneDrop(*this);
    menus_ = new PaneMenus(*this);
    // PaneInput receives the ListInput through a unique_ptr, while the ListInput holds a plain
    // reference back to this pane, so it must not be used once the pane is gone.
    input_ = new PaneInput(*table_, *selection_, std::make_unique<ListInput>(*this), this);
}

// Returns true only if the key maps to a command and runKey reports it as handled. The second
// argument of map is the span of visible rows: rows 10 to 30 give 20, and a negative first,
// meaning no row is visible, gives 1.
bool FilePane::handleKey(QKeyEvent* event)
{
    const auto [first, last] = table_->visibleRows();
    const std::optional<PaneKeyMap::Command> command =
        PaneKeyMap::map(*selection_, first < 0 ? 1 : last - first, *event);
    return command && runKey(*command);
}

bool FilePane::handleHomeKey(QKeyEvent* event)
{
    // The list's window-wide keys, where they mean something on the home
    // screen; Backspace leaves it for the folder shown before.
    using Command = PaneKeyMap::Command;
    const std::optional<Command> command = PaneKeyMap::map(*selection_, 1, *event);
    if (!command)
        return false;
    switch (*command) {
    case Command::otherSide:
    case Command::nextTab:
    case Command::previousTab:
    case Command::address:
        return runKey(*command);
    case Command::up:
        goBack();
        return true;
    // Commands that act on rows are refused here, and false leaves the key unhandled.
    default:
        return false;
    }
}

// The result says whether the key was used, not whether something happened: without a host or
// another pane, otherSide still returns true. Only cancelDelete passes on the outcome of its work.
bool FilePane::runKey(PaneKeyMap::Command command)
{
    using Command = PaneKeyMap::Command;
    PaneHost* h = host();
    switch (command) {
    // Nothing is left to run for this command; true just marks the key as handled.
    case Command::moved:
        return true;
    case Command::open:
        openSelected();
        return true;
    case Command::otherSide:
        if (FilePane* other = h ? h->otherPane() : nullptr) {
            h->setActive(other);
            other->focusList();
        }
        return true;
    case Command::nextTab:
    case Command::previousTab:
        if (h)
            h->cycleTab(this, command == Command::nextTab ? 1 : -1);
        return true;
    case Command::up:
        goUp();
        return true;
    case Command::cancelDelete:
        // Escape stops a long listing first, then a deletion, then the
        // extractions of members.
        return stopLoading() || actions_->cancelDelete() || archiveView_->stopMemberExtractions();
    // The || stops at the first call that returns true, so one press ends one kind of work and the
    // next press reaches the following one. When none had anything to stop, the key counts as
    // unhandled.
    case Command::rename:
        beginRename();
        return true;
    case Command::sizes:
        computeSizes(true);
        return true;
    case Command::address:
        addressBar_->focusAddress();
        return true;
    case Command::copy:
    case Command::move:
        if (h)
            h->transfer(command == Command::copy ? JobKind::copy : JobKind::move, this);
        return true;
    case Command::newFolder:
        newFolder();
        return true;
    case Command::trash:
    case Command::deletePermanently:
        deleteSelected(command == Command::deletePermanently);
        return true;
    }
    return false;
}

void FilePane::otherMouse(Qt::MouseButton button, const QPoint& at)
{
    switch (button) {
    case Qt::BackButton:
        goBack();
        return;
    case Qt::ForwardButton:
        goForward();
        return;
    // A middle click opens the folder under the pointer in the other pane and records the step in
    // that pane's history; this pane stays where it is.
    case Qt::MiddleButton: {
        const int row = table_->rowAt(at.y());
        PaneHost* h = host();
        // The row is checked against both ends before it indexes shown(), since a click below the
        // last row yields -1. Rows that are not folders are ignored.
        if (row < 0 || row >= int(shown().size()) || !shown()[size_t(row)]->isDir || !h)
            return;
        if (FilePane* other = h->otherPane())
            other->navigate(shown()[size_t(row)]->path, true, {});
        return;
    }
    default:
        return;
    }
}

void FilePane::zoomFont(double step)
{
    // Halves round away from zero: 12.5 gives 13, 13.5 gives 14.
    const int size = std::clamp(int(std::lround(fontSize_ + step)), 9, 32);
    // At 9 or 32 a further step ends here, so nothing is saved or redrawn. A step under one half
    // is lost rather than accumulated: 13 + 0.4 rounds back to 13.
    if (size == fontSize_)
        return;
    fontSize_ = size;
    Settings::set(side_ + QStringLiteral("FontSize"), size);
    model_->setFontSize(size);
    // Row height follows the font with a floor of 20: size 9 gives 14, raised to 20, and size 32
    // gives 50.
    table_->verticalHeader()->setDefaultSectionSize(std::max(20, int(std::lround(size * 1.55))));
    // Sizes 9 to 13 all give a height of 20, so the row height may not change at all; the repaint
    // is requested explicitly.
    table_->viewport()->update();
}

void FilePane::open(const FileItemPtr& item) { actions_->open(item); }
void FilePane::openSelected() { actions_->openSelected(); }
void FilePane::beginRename() { actions_->beginRename(); }
void FilePane::newFolder() { actions_->newFolder(); }
void FilePane::deleteSelected(bool permanent) { actions_->deleteSelected(permanent); }
void FilePane::copySelection(bool cut) { clipboard_->copySelection(cut); }
void FilePane::paste() { clipboard_->paste(); }
bool FilePane::refuseInArchive() { return archiveView_->refuseInArchive(); }

// The callback is moved on to ArchiveView, so it must not be used here after the call.
void FilePane::materialize(const FileItems& items, const std::optional<std::string>& to,
                           std::function<void(const std::vector<std::string>&)> done)
{
    archiveView_->materialize(items, to, std::move(done));
}
