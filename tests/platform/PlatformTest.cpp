#include "core/Sys.h"
#include "platform/DesktopServices.h"
#include "platform/MainQueue.h"
#include "platform/MimeTypes.h"
#include "platform/PrivateTemp.h"
#include "platform/TerminalLauncher.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(PrivateTempRoot, IsPrivateAndFallsBackWhenTheUsualRootIsNotOurs)
{
    TempDir tmp;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.path()));
    const auto root = PrivateTemp::root();
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, tmp.path() + "/tarvelo-" + std::to_string(::getuid()));
    EXPECT_TRUE(PrivateTemp::isPrivateFolder(*root));

    // Someone widened the root: it is no longer trusted and a fresh folder serves.
    ::chmod(root->c_str(), 0777);
    const auto fallback = PrivateTemp::root();
    ASSERT_TRUE(fallback);
    EXPECT_NE(*fallback, *root);
    EXPECT_TRUE(PrivateTemp::isPrivateFolder(*fallback));

    const auto made = PrivateTemp::makeFolder("x-");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->rfind(*fallback, 0), 0u);
    qputenv("TMPDIR", previous);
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
    auto previous = Platform::DesktopServices::install(std::make_unique<Platform::RecordingDesktopServices>());
    auto& recorder = static_cast<Platform::RecordingDesktopServices&>(Platform::DesktopServices::instance());
    Sys::reveal({"/a/b", "/a/c"});
    Sys::openTerminal("/tmp");
    recorder.beep();
    EXPECT_EQ(recorder.revealed.size(), 1u);
    EXPECT_EQ(recorder.revealed[0].size(), 2u);
    EXPECT_EQ(recorder.terminalFolders, std::vector<std::string>{"/tmp"});
    EXPECT_EQ(recorder.beeps, 1);
    Platform::DesktopServices::install(std::move(previous));
}

TEST(MainQueueHop, ResultsArriveOnTheMainThreadAndDropWithTheirOwner)
{
    QObject owner;
    bool ran = false;
    std::thread worker([&] { Platform::runOnMain(&owner, [&] { ran = QThread::currentThread() == owner.thread(); }); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);

    int calls = 0;
    auto* doomed = new QObject;
    std::thread late([&] { Platform::runOnMain(doomed, [&] { ++calls; }); });
    late.join();
    delete doomed;
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);

    std::atomic<int> blocking{0};
    std::thread waiter([&] { Platform::runOnMainBlocking(&owner, [&] { blocking = 7; }); });
    while (blocking == 0)
        QCoreApplication::processEvents();
    waiter.join();
    EXPECT_EQ(blocking, 7);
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
