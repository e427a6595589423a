/*
 * Drives a real pane on a scratch folder and turns its asynchronous listings into steps a test can
 * wait for. A navigation runs inside a wait on the pane's `listingApplied` signal, and the event
 * loop turns until the listing arrives or the time is up. Each test gets its own pane, shut down
 * before it is destroyed.
 */
#include "support/EventWait.h"
#include "PaneFixture.h"

#include "core/VisibleText.h"
#include "pane/PaneTable.h"
#include "pane/StatusLabel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

bool waitFor(const std::function<bool()>& done, int ms) { return waitForEvents(done, ms); }

void PaneFixture::SetUp()
{
    // Set before the pane is built from these options, so it never starts with automatic sizes on.
    options->setAutoSizes(false);
    pane = std::make_unique<FilePane>(options);
    pane->resize(800, 600);
}

void PaneFixture::TearDown()
{
    pane->shutdown();
    pane.reset();
}

void PaneFixture::mkdir(const std::string& relative) const { ::mkdir(path(relative).c_str(), 0755); }

void PaneFixture::write(const std::string& relative, const std::string& content) const
{
    std::ofstream(path(relative), std::ios::binary) << content;
}

void PaneFixture::setMtime(const std::string& relative, int64_t seconds) const
{
    // Access and modification time both get the value, in whole seconds. A symbolic link is
    // stamped itself, not its target.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void PaneFixture::afterLoad(const std::function<void()>& action)
{
    // The spy exists before the action runs, so a listing applied during the call counts too.
    QSignalSpy spy(pane.get(), &FilePane::listingApplied);
    action();
    // A listing through a network mount or on a loaded machine can take several
    // seconds; the wait ends as soon as it arrives.
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }, 30000)) << "no listing arrived";
}

void PaneFixture::afterLoad(const std::function<void()>& action, const std::string& target)
{
    // A listing that fails is applied after the pane has gone back to the
    // folder it showed before; its status line then names the target.
    const QString failed = VisibleText::path(target);
    // Latched: once a matching listing has been seen, a later one that does not match cannot undo
    // it.
    bool applied = false;
    const QMetaObject::Connection connection = QObject::connect(pane.get(), &FilePane::listingApplied, [&] {
        applied = applied || pane->path() == target || pane->statusLabel()->fullText().endsWith(failed);
    });
    action();
    const bool done = waitFor([&] { return applied; }, 30000);
    // Comes before the assertion, which returns on failure: the lambda refers to locals of this
    // function and must not outlive them.
    QObject::disconnect(connection);
    ASSERT_TRUE(done) << "no listing of " << target << " was applied; the pane shows " << pane->path();
}

void PaneFixture::go(const std::string& target, bool record, const std::vector<std::string>& select)
{
    // The wait compares with the pane's own path, so it gets the resolved form of what was typed.
    afterLoad([&] { pane->navigate(target, record, select); }, FilePane::resolve(target));
}

std::vector<std::string> PaneFixture::selectedNames() const
{
    std::vector<std::string> out;
    for (const FileItemPtr& item : pane->selectedItems())
        out.push_back(item->name);
    return out;
}

std::vector<std::string> PaneFixture::names() const
{
    std::vector<std::string> out;
    for (const FileItemPtr& item : pane->shown())
        out.push_back(item->name);
    return out;
}

FileItemPtr makeItem(const std::string& name, bool isDir, int64_t size, int64_t seconds, bool isPackage,
                     bool isHidden)
{
    // Folders and packages carry size -1 whatever was passed: a folder made with 500 still has -1.
    return std::make_shared<FileItem>(name, "/x/" + name, isDir, isPackage, false, isHidden,
                                      isDir || isPackage ? -1 : size, Timestamp::fromSeconds(seconds));
}
