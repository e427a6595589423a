#include "PaneFixture.h"

#include "core/ArchiveFixture.h"
#include "pane/PaneTable.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The archive file's blocks, read through the reader's seam: the second one is
// held until the test has left the archive, and those read after that are counted.
std::atomic<int> blocksRead{0};
std::atomic<bool> holding{false};
std::atomic<bool> left{false};
std::atomic<int> blocksAfterLeaving{0};

ssize_t holdingRead(int fd, void* buffer, size_t size)
{
    if (left) {
        ++blocksAfterLeaving;
    } else if (++blocksRead == 2) {
        holding = true;
        // Bounded, so that a failing test still ends.
        for (int i = 0; i < 30000 && !left; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::read(fd, buffer, size);
}

// A pane in a folder holding a gzip bomb (a tar.gz of 4 GiB of zeros inflated
// from 4 MiB) and another folder.
class ArchiveLoading : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        mkdir("other");
        write("other/x.txt", "x");
        writeLongTarGz(path("bomb.tar.gz"), "first", "zeros.bin", 4096, "last");
    }
    void TearDown() override
    {
        left = true;
        Background::pool()->waitForDone();
        PaneFixture::TearDown();
    }
    // Enters the bomb and waits until its reading is under way.
    void enterBomb()
    {
        blocksRead = 0;
        blocksAfterLeaving = 0;
        holding = false;
        left = false;
        go(root());
        pane->navigate(path("bomb.tar.gz"), true);
        ASSERT_TRUE(waitFor([] { return holding.load(); }));
    }
    // Lets the held read go on once the pane has left, and checks that the
    // reading stopped there instead of inflating the rest of the stream.
    void expectStopped()
    {
        left = true;
        Background::pool()->waitForDone();
        EXPECT_EQ(blocksAfterLeaving.load(), 0);
    }
    void press(Qt::Key key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(pane->table(), &event);
    }
    QString status() const { return pane->statusLabel()->fullText(); }

    BlockReadSeam seam{holdingRead};
};

TEST_F(ArchiveLoading, LeavingTheArchiveStopsItsReading)
{
    {
        SCOPED_TRACE("Backspace");
        enterBomb();
        // The archive's loading is told as a folder's is: its members read so far.
        ASSERT_TRUE(waitFor([&] { return status() == QStringLiteral("Chargement… 2 éléments"); }))
            << status().toStdString();
        press(Qt::Key_Backspace);
        ASSERT_TRUE(waitFor([&] { return pane->path() == root(); }));
        expectStopped();
    }
    {
        SCOPED_TRACE("another folder");
        enterBomb();
        pane->navigate(path("other"), true);
        ASSERT_TRUE(waitFor([&] { return pane->path() == path("other"); }));
        expectStopped();
        EXPECT_TRUE(waitFor([&] { return names() == std::vector<std::string>{"x.txt"}; }));
    }
    {
        SCOPED_TRACE("Escape");
        enterBomb();
        press(Qt::Key_Escape);
        EXPECT_EQ(pane->path(), root());
        expectStopped();
    }
}

TEST_F(ArchiveLoading, ClosingThePaneStopsItsReading)
{
    enterBomb();
    pane.reset();
    expectStopped();
    pane = std::make_unique<FilePane>(options);
}

} // namespace
