#include "PaneFixture.h"

#include "pane/PaneTable.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"
#include "support/TestLanguage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A pane whose lister holds back the folder "slow": it tells the count it is
// given, and returns only when asked to stop or released.
class LoadingProgress : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        mkdir("a");
        write("a/one.txt", "1");
        mkdir("slow");
        write("slow/big.txt", "2");
        pane->setLister([this](const std::string& folder, ListProgress& progress) -> Result<FileItems> {
            if (folder == path("slow")) {
                inSlow = true;
                while (!release && !progress.stopped) {
                    progress.count = count.load();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                sawStop = progress.stopped.load();
                inSlow = false;
            }
            return FileItem::list(folder, &progress);
        });
    }
    void TearDown() override
    {
        release = true;
        Background::pool()->waitForDone();
        PaneFixture::TearDown();
    }
    QString status() const { return pane->statusLabel()->fullText(); }
    void escape()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(pane->table(), &press);
    }

    std::atomic<int64_t> count{0};
    std::atomic<bool> release{false};
    std::atomic<bool> inSlow{false};
    std::atomic<bool> sawStop{false};
};

TEST_F(LoadingProgress, StatusLineCountsWhileTheListingRuns)
{
    go(path("a"));
    const QString before = status();
    count = 1000;
    QElapsedTimer since;
    since.start();
    pane->navigate(path("slow"), true);
    ASSERT_TRUE(waitFor([&] { return inSlow.load(); }));
    // A quick look says nothing: the line keeps its text for the first half second.
    waitFor([] { return false; }, 100);
    if (since.elapsed() < PaneListing::loadingQuietMs - 50) {
        EXPECT_EQ(status(), before);
    }
    ASSERT_TRUE(waitFor([&] { return status() == QStringLiteral("Chargement… 1 000 éléments"); })) << status().toStdString();
    count = 412000;
    ASSERT_TRUE(waitFor([&] { return status() == QStringLiteral("Chargement… 412 000 éléments"); }))
        << status().toStdString();
    {
        ScopedLanguage english(true);
        ASSERT_TRUE(waitFor([&] { return status() == QStringLiteral("Loading… 412,000 items"); }))
            << status().toStdString();
    }
    // The listing arrives: the counts of what was read replace the progress.
    afterLoad([&] { release = true; });
    EXPECT_EQ(names(), std::vector<std::string>{"big.txt"});
    EXPECT_EQ(status(), QStringLiteral("0 dossier, 1 fichier"));
    EXPECT_FALSE(sawStop);
}

TEST_F(LoadingProgress, EscapeStopsTheListingAndShowsThePreviousFolderAgain)
{
    go(path("a"));
    QSignalSpy applied(pane.get(), &FilePane::listingApplied);
    count = 7;
    pane->navigate(path("slow"), true);
    ASSERT_TRUE(waitFor([&] { return status() == QStringLiteral("Chargement… 7 éléments"); })) << status().toStdString();
    EXPECT_EQ(pane->path(), path("slow"));
    escape();
    // The lister is told to stop, and the pane is back where it was.
    ASSERT_TRUE(waitFor([&] { return sawStop.load(); }));
    EXPECT_EQ(pane->path(), path("a"));
    EXPECT_EQ(names(), std::vector<std::string>{"one.txt"});
    EXPECT_EQ(status(), QStringLiteral("0 dossier, 1 fichier"));
    EXPECT_TRUE(pane->isWatching());
    // Nothing arrives late, and the line says no more about loading.
    Background::pool()->waitForDone();
    waitFor([] { return false; }, 2 * PaneListing::loadingTickMs);
    EXPECT_EQ(applied.count(), 0);
    EXPECT_EQ(status(), QStringLiteral("0 dossier, 1 fichier"));
    // With no load running, Escape is not the list's key.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(pane->table(), &again);
    EXPECT_FALSE(again.isAccepted());
}

TEST_F(LoadingProgress, EscapeOnAFirstListingSaysItStopped)
{
    pane->navigate(path("slow"), true);
    ASSERT_TRUE(waitFor([&] { return status().startsWith(QStringLiteral("Chargement…")); }));
    escape();
    ASSERT_TRUE(waitFor([&] { return sawStop.load(); }));
    // Nothing was read: no count of an empty folder.
    EXPECT_EQ(status(), QStringLiteral("Chargement interrompu"));
    EXPECT_TRUE(names().empty());
}

TEST_F(LoadingProgress, LeavingTheFolderStopsTheListing)
{
    go(path("a"));
    pane->navigate(path("slow"), true);
    ASSERT_TRUE(waitFor([&] { return inSlow.load(); }));
    go(path("a"));
    ASSERT_TRUE(waitFor([&] { return sawStop.load(); }));
    EXPECT_EQ(names(), std::vector<std::string>{"one.txt"});
    waitFor([] { return false; }, PaneListing::loadingQuietMs + 2 * PaneListing::loadingTickMs);
    EXPECT_EQ(status(), QStringLiteral("0 dossier, 1 fichier"));
}

} // namespace
