#include "PaneFixture.h"

#include "core/Settings.h"
#include "pane/PaneSession.h"
#include "pane/PaneTable.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QDir>
#include <QSplitter>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <archive.h>
#include <archive_entry.h>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A zombie keeps its /proc entry: gone means reaped.
bool reaped(pid_t pid) { return pid > 0 && access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }

// Descriptors of the process: all of them, or only pseudo-terminal masters.
// The settings are saved behind, on a thread of their own, which holds the
// file and its lock for a moment: the count waits until that save is over.
int openDescriptors(bool terminalsOnly)
{
    Settings::waitUntilWritten();
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && (!terminalsOnly || std::string(target, size_t(n)) == "/dev/ptmx"))
            ++count;
    }
    closedir(fds);
    return count;
}

// Lets every thread pool of the process drop its threads, when none is busy.
// A pool thread keeps an event dispatcher, and with it a descriptor, until it
// has been idle for half a minute, and a pool starts more threads when work
// overlaps, as it does on a loaded machine: the count of descriptors depends
// on them, not on what the pane leaked. False while a pool still has work.
bool poolsLetGo()
{
    bool idle = Background::pool()->waitForDone(0);
    for (QThreadPool* pool : qApp->findChildren<QThreadPool*>())
        idle = pool->waitForDone(0) && idle;
    return idle;
}

// The process's descriptor count once background work (listing, watches, size
// walks) is over and the pools' threads are gone.
int settledDescriptorCount()
{
    EXPECT_TRUE(waitFor(poolsLetGo)) << "background work still running";
    return openDescriptors(false);
}

std::string real(const std::string& path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// A zip archive holding one folder with one file.
void writeZip(const std::string& path)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, path.c_str());
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "d/e.txt");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, 3);
    archive_write_header(a, e);
    archive_write_data(a, "abc", 3);
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
}

const std::vector<std::string> printCwd = {"/bin/sh", "-c", "echo \"cwd=$(pwd -P)\"; exec sleep 30"};
const std::vector<std::string> sleeper = {"/bin/sleep", "30"};

class Session : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        oldHome_ = qgetenv("HOME");
        mkdir("home");
        qputenv("HOME", QByteArray::fromStdString(path("home")));
        mkdir("sub");
        pane->show();
        pane->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        go(root());
        pane->setOnPathChanged([this] { ++pathChanges; });
        pane->focusList();
    }
    void TearDown() override
    {
        PaneFixture::TearDown();
        qputenv("HOME", oldHome_);
    }
    bool screenShows(const QString& text)
    {
        return waitFor([&] { return pane->session() && pane->session()->screen.text().contains(text); });
    }
    bool startedIn(const std::string& folder) { return screenShows(QString::fromStdString("cwd=" + real(folder))); }
    QToolButton* closeButton() const { return pane->sessionBox()->findChild<QToolButton*>(); }

    int pathChanges = 0;

private:
    QByteArray oldHome_;
};

} // namespace

TEST_F(Session, OpensInPlaceOfTheListAndClosesWithoutLeavingAChildOrADescriptor)
{
    // A first session lets the toolkit open whatever it keeps open.
    pane->showSession(QStringLiteral("warm-up"), sleeper);
    const pid_t warmUp = pane->session()->pty->pid();
    pane->closeSession();
    ASSERT_TRUE(waitFor([&] { return reaped(warmUp); }));
    QApplication::processEvents();
    pathChanges = 0;
    const int terminalsBefore = openDescriptors(true);
    const int descriptorsBefore = settledDescriptorCount();
    pane->showSession(QStringLiteral("Terminal — x"), printCwd);
    ASSERT_NE(pane->sessionBox(), nullptr);
    ASSERT_NE(pane->session(), nullptr);
    EXPECT_TRUE(pane->sessionBox()->isVisible());
    EXPECT_TRUE(pane->split()->isHidden());
    EXPECT_TRUE(pane->session()->hasFocus());
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("Terminal — x"));
    EXPECT_EQ(pathChanges, 1);
    EXPECT_EQ(closeButton()->text(), QStringLiteral("Fermer la session"));
    ASSERT_TRUE(startedIn(root()));
    const pid_t child = pane->session()->pty->pid();
    EXPECT_EQ(openDescriptors(true), terminalsBefore + 1);

    // Navigation goes on under the session: the list stays hidden.
    go(path("sub"));
    EXPECT_TRUE(pane->split()->isHidden());
    EXPECT_TRUE(pane->sessionBox()->isVisible());
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("Terminal — x"));

    const int changes = pathChanges;
    pane->closeSession();
    EXPECT_EQ(pane->sessionBox(), nullptr);
    EXPECT_EQ(pane->session(), nullptr);
    EXPECT_FALSE(pane->sessionTitle().has_value());
    EXPECT_TRUE(pane->split()->isVisible());
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("sub"));
    EXPECT_EQ(pathChanges, changes + 1);
    EXPECT_EQ(openDescriptors(true), terminalsBefore);
    EXPECT_TRUE(waitFor([&] { return reaped(child); })) << "child " << child << " left behind";
    // A leaked descriptor stays; one held by background work goes within the wait.
    EXPECT_TRUE(waitFor([&] { return poolsLetGo() && openDescriptors(false) == descriptorsBefore; }))
        << openDescriptors(false) << " descriptors open, " << descriptorsBefore << " before";

    pane->closeSession();  // nothing open: nothing happens
    EXPECT_EQ(pathChanges, changes + 1);
}

TEST_F(Session, CloseButtonAndReturnAfterTheEndPutTheFocusBackOnTheList)
{
    // The button, on a running program.
    pane->showSession(QStringLiteral("T"), sleeper);
    const pid_t child = pane->session()->pty->pid();
    ASSERT_TRUE(pane->session()->hasFocus());
    QTest::mouseClick(closeButton(), Qt::LeftButton);
    EXPECT_EQ(pane->sessionBox(), nullptr);
    EXPECT_TRUE(pane->table()->hasFocus());
    EXPECT_TRUE(waitFor([&] { return reaped(child); }));

    // Return, once the program has ended; the session stays until then.
    pane->showSession(QStringLiteral("T"), {"/bin/sh", "-c", "exit 3"});
    ASSERT_TRUE(waitFor([&] { return pane->session()->exited(); }));
    EXPECT_TRUE(pane->session()->screen.text().contains(TerminalView::endText()));
    QTest::keyClick(pane->session(), Qt::Key_A);
    ASSERT_NE(pane->sessionBox(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(pane->sessionBox(), nullptr);
    EXPECT_TRUE(pane->table()->hasFocus());
    EXPECT_TRUE(pane->split()->isVisible());
}

TEST_F(Session, HomeScreenArchivesAndVanishedFoldersStartInTheHomeFolder)
{
    pane->navigate(FilePane::homePath, true);
    pane->showSession(QStringLiteral("T"), printCwd);
    EXPECT_TRUE(startedIn(path("home")));
    EXPECT_TRUE(pane->homeView()->isHidden());
    EXPECT_TRUE(pane->split()->isHidden());
    pane->closeSession();
    EXPECT_TRUE(pane->homeView()->isVisible());
    EXPECT_TRUE(pane->split()->isHidden());

    // Going to the home screen under a session never shows it over the session.
    go(path("sub"));
    pane->showSession(QStringLiteral("T"), sleeper);
    pane->navigate(FilePane::homePath, true);
    EXPECT_TRUE(pane->homeView()->isHidden());
    EXPECT_TRUE(pane->sessionBox()->isVisible());
    pane->closeSession();
    EXPECT_TRUE(pane->homeView()->isVisible());

    // Inside an archive.
    pane->closeSession();
    writeZip(path("t.zip"));
    go(path("t.zip/d"));
    ASSERT_TRUE(pane->inArchive());
    pane->showSession(QStringLiteral("T"), printCwd);
    EXPECT_TRUE(startedIn(path("home")));
    pane->closeSession();
    EXPECT_TRUE(pane->split()->isVisible());

    mkdir("gone");
    go(path("gone"));
    ASSERT_EQ(::rmdir(path("gone").c_str()), 0);
    pane->showSession(QStringLiteral("T"), printCwd);
    EXPECT_TRUE(startedIn(path("home")));
}

TEST_F(Session, StartsInAFolderWhoseNameEndsOrBeginsWithSpaces)
{
    const std::vector<std::string> printBracketed = {"/bin/sh", "-c", "echo \"cwd=[$(pwd -P)]\"; exec sleep 30"};
    for (const std::string name : {"trail ", "  two  spaces "}) {
        mkdir(name);
        go(path(name));
        ASSERT_EQ(pane->path(), path(name));
        pane->showSession(QStringLiteral("T"), printBracketed);
        EXPECT_TRUE(screenShows(QString::fromStdString("cwd=[" + real(path(name)) + "]"))) << "[" << name << "]";
        pane->closeSession();
    }
}

TEST_F(Session, OpeningAnotherSessionHangsUpTheFirst)
{
    pane->showSession(QStringLiteral("one"), sleeper);
    const pid_t first = pane->session()->pty->pid();
    QWidget* firstBox = pane->sessionBox();
    pane->showSession(QStringLiteral("two"), printCwd);
    EXPECT_NE(pane->sessionBox(), firstBox);
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("two"));
    EXPECT_TRUE(waitFor([&] { return reaped(first); }));
    EXPECT_TRUE(startedIn(root()));
    EXPECT_EQ(pane->findChildren<TerminalView*>().size(), 1);
}

TEST_F(Session, BarFollowsTheProgramsTitleWhileTheTabKeepsTheSessionTitle)
{
    pane->showSession(QStringLiteral("Terminal — /x"),
                      {"/bin/sh", "-c", "printf '\\033]0;vi notes\\007ready'; exec sleep 30"});
    auto* label = pane->sessionBox()->findChild<StatusLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->fullText(), QStringLiteral("Terminal — /x"));
    ASSERT_TRUE(screenShows(QStringLiteral("ready")));
    EXPECT_EQ(label->fullText(), QStringLiteral("Terminal — /x  —  vi notes"));
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("Terminal — /x"));
}

TEST_F(Session, FocusingTheListWhileASessionIsOpenFocusesTheSession)
{
    // Navigation and tab changes focus the list; under a session it is hidden
    // and must not take the keys the user types into the terminal.
    pane->showSession(QStringLiteral("T"), {"/bin/sh", "-c", "stty -echo; printf READY; read line; echo \"got $line\"; exec sleep 30"});
    ASSERT_TRUE(screenShows(QStringLiteral("READY")));
    pane->table()->setFocus();
    go(path("sub"));
    pane->focusList();
    EXPECT_EQ(QApplication::focusWidget(), pane->session());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(screenShows(QStringLiteral("got typed")));
}

TEST_F(Session, ShutdownEndsTheSession)
{
    pane->showSession(QStringLiteral("T"), sleeper);
    const pid_t child = pane->session()->pty->pid();
    pane->shutdown();
    EXPECT_EQ(pane->sessionBox(), nullptr);
    EXPECT_TRUE(waitFor([&] { return reaped(child); }));
}
