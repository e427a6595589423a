/*
 * Tries the platform helpers on real folders and on Qt's event queue, which the tests pump by
 * hand. The private-folder tests point the environment at a scratch folder, spoil the candidates
 * one after another and check which folder is picked next, so the order of their steps matters.
 * Where two instances of the program must agree, forked children ask and answer over a pipe. The
 * other tests cover removal that keeps clear of links, terminal choice, recorded desktop calls and
 * MIME lookups.
 */
#include "core/Sys.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/MimeTypes.h"
#include "platform/PrivateTemp.h"
#include "platform/TerminalLauncher.h"
#include "support/ScopedServices.h"
#include "support/ScopedState.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(PrivateTempRoot, IsPrivateAndFallsBackWhenTheUsualRootIsNotOurs)
{
    TempDir tmp;
    ScopedEnv temp("TMPDIR", tmp.path());
    ScopedEnv cache("XDG_CACHE_HOME", tmp.file("cache"));
    const auto root = PrivateTemp::root();
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, tmp.path() + "/tarvelo-" + std::to_string(::getuid()));
    EXPECT_TRUE(PrivateTemp::isPrivateFolder(*root));

    // Someone widened the root: it is no longer trusted and a fresh folder serves.
    ::chmod(root->c_str(), 0777);
    // The folder still belongs to this user, but mode 0777 lets others write in it: owning it must
    // not be enough.
    const auto fallback = PrivateTemp::root();
    ASSERT_TRUE(fallback);
    EXPECT_NE(*fallback, *root);
    EXPECT_TRUE(PrivateTemp::isPrivateFolder(*fallback));

    const auto made = PrivateTemp::makeFolder("x-");
    ASSERT_TRUE(made);
    // rfind with position 0 tries only the start, so 0 means the new folder's path begins with the
    // fallback root.
    EXPECT_EQ(made->rfind(*fallback, 0), 0u);
}

namespace {

// What PrivateTemp::runtimeRoot() gives in a new process of the same user.
std::string runtimeRootInAnotherProcess()
{
    int report[2];
    if (::pipe(report) != 0)
        return {};
    // The child gets a copy of this process's memory and environment, so it sees the variables the
    // test has set. It leaves with _exit, which runs none of the exit handlers inherited from the
    // test program.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const std::string found = PrivateTemp::runtimeRoot().value_or("(none)");
        [[maybe_unused]] auto n = ::write(report[1], found.data(), found.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string out;
    char buffer[512];
    // read gives 0 only when no write end is open, so the parent closes its own first; otherwise
    // this loop would never end.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}

} // namespace

TEST(PrivateTempRoot, ATakenRootFallsBackToOneFolderThatEveryInstanceFinds)
{
    TempDir tmp;
    ::mkdir(tmp.file("t").c_str(), 0755);
    ScopedEnv temp("TMPDIR", tmp.file("t"));
    ScopedEnv cache("XDG_CACHE_HOME", tmp.file("cache"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    // The usual root, taken: another user's folder where we can (as root), else
    // one whose mode lets others in.
    const std::string usual = tmp.file("t/tarvelo-" + std::to_string(::getuid()));
    ASSERT_EQ(::mkdir(usual.c_str(), 0700), 0);
    // Without root the first test is enough and the mode is widened; root gives the folder to uid
    // 65534, and widens it only if that chown fails.
    if (::getuid() != 0 || ::chown(usual.c_str(), 65534, 65534) != 0)
        ::chmod(usual.c_str(), 0777);

    const std::string first = runtimeRootInAnotherProcess();
    const std::string second = runtimeRootInAnotherProcess();
    EXPECT_EQ(first, tmp.file("cache/tarvelo/private"));
    EXPECT_EQ(second, first); // both instances meet there
    EXPECT_TRUE(PrivateTemp::isPrivateFolder(first));
    EXPECT_EQ(PrivateTemp::root(), first);
    // Nothing else was left behind in the temporary folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.file("t")), {}), 1);

    // A runtime folder others can enter, or that is not a folder of ours, is passed over too.
    ::mkdir(tmp.file("run").c_str(), 0755);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(tmp.file("run")));
    EXPECT_EQ(PrivateTemp::runtimeRoot(), first);
    ::chmod(tmp.file("run").c_str(), 0700);
    // The same folder is taken once its mode is 0700: the earlier refusal must not be remembered.
    EXPECT_EQ(PrivateTemp::runtimeRoot(), tmp.file("run"));
    ::symlink(tmp.file("run").c_str(), tmp.file("runlink").c_str());
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(tmp.file("runlink")));
    EXPECT_EQ(PrivateTemp::runtimeRoot(), first);

    // A cache folder whose "tarvelo" others may change is no place for the fallback.
    ::chmod(tmp.file("cache/tarvelo").c_str(), 0777);
    // The fallback folder itself is still private, but whoever can write in its parent could swap
    // it, so having no root is the right answer.
    EXPECT_EQ(PrivateTemp::root(), std::nullopt);
}

TEST(PrivateTempRemove, NeverFollowsLinks)
{
    TempDir tmp;
    ::mkdir(tmp.file("keep").c_str(), 0755);
    ::close(::open(tmp.file("keep/precious").c_str(), O_CREAT | O_WRONLY, 0644));
    ::mkdir(tmp.file("gone").c_str(), 0755);
    ::symlink(tmp.file("keep").c_str(), tmp.file("gone/link").c_str());
    EXPECT_TRUE(PrivateTemp::removeTree(tmp.file("gone")));
    EXPECT_FALSE(Sys::stat(tmp.file("gone")));
    EXPECT_TRUE(Sys::stat(tmp.file("keep/precious")));
    // A root that is itself a link: the link goes, the target stays.
    ::symlink(tmp.file("keep").c_str(), tmp.file("rootlink").c_str());
    EXPECT_TRUE(PrivateTemp::removeTree(tmp.file("rootlink")));
    EXPECT_TRUE(Sys::stat(tmp.file("keep/precious")));
}

TEST(TerminalCandidates, EnvironmentFirst)
{
    EXPECT_EQ(Platform::terminalCandidates("kitty").first(), "kitty");
    EXPECT_EQ(Platform::terminalCandidates("").first(), "x-terminal-emulator");
    EXPECT_EQ(Platform::terminalCandidates("").last(), "xterm");
}

TEST(DesktopServicesSeam, RecordsInsteadOfLaunching)
{
    RecordedDesktop recorder;
    Sys::reveal({"/a/b", "/a/c"});
    Sys::openTerminal("/tmp");
    recorder->beep();
    // One reveal call with two paths makes one record holding both, not two records.
    EXPECT_EQ(recorder->revealed.size(), 1u);
    EXPECT_EQ(recorder->revealed[0].size(), 2u);
    EXPECT_EQ(recorder->terminalFolders, std::vector<std::string>{"/tmp"});
    EXPECT_EQ(recorder->beeps, 1);
}

TEST(MainQueueHop, ResultsArriveOnTheMainThreadAndDropWithTheirOwner)
{
    QObject owner;
    bool ran = false;
    // On the worker thread the comparison would give false, so `ran` shows both that the call came
    // and where it ran.
    std::thread worker([&] { Background::post(&owner, [&] { ran = QThread::currentThread() == owner.thread(); }); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);

    int calls = 0;
    auto* doomed = new QObject;
    // Joined before the delete, so the call is already posted when its owner dies.
    std::thread late([&] { Background::post(doomed, [&] { ++calls; }); });
    late.join();
    delete doomed;
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(MimeTypeLookups, ByExtension)
{
    EXPECT_TRUE(MimeTypes::isImage("a.PNG"));
    EXPECT_TRUE(MimeTypes::isVideo("clip.mp4"));
    EXPECT_TRUE(MimeTypes::isAudio("song.mp3"));
    EXPECT_FALSE(MimeTypes::isImage("notes.txt"));
    EXPECT_FALSE(MimeTypes::iconNames(MimeTypes::forFileName("x.pdf")).isEmpty());
}

} // namespace
