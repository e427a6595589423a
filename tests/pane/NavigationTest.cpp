#include "PaneFixture.h"
#include "pane/PaneAddressBar.h"

#include "core/Settings.h"
#include "pane/NetworkMounts.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"
#include "support/TestLanguage.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QSplitter>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <archive.h>
#include <fstream>
#include <iterator>
#include <archive_entry.h>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <sys/stat.h>
#include <utility>

namespace {

class Navigation : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        mkdir("a");
        mkdir("a/sub");
        write("a/one.txt", "1");
        mkdir("b");
        write("b/two.txt", "2");
        write("plain.txt", "x");
        Settings::set(QStringLiteral("History"), QVariant());
    }
    int cursor() const { return pane->table()->cursorRow(); }
    std::string cursorName() const
    {
        const int c = cursor();
        return c >= 0 && c < int(pane->shown().size()) ? pane->shown()[size_t(c)]->name : std::string();
    }
};

TEST_F(Navigation, FolderListingAndTitle)
{
    int changes = 0;
    pane->setOnPathChanged([&] { ++changes; });
    go(path("a"));
    EXPECT_EQ(pane->path(), path("a"));
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "one.txt"}));
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("a"));
    EXPECT_EQ(pane->addressBar().addressBox()->currentText().toStdString(), path("a"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(pane->isWatching());
    go("/");
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("/"));
}

TEST_F(Navigation, ALateReloadOfTheFolderLeftEndsNoWaitForTheFolderEntered)
{
    // A reload of "a" (as a change heard by the watch starts) is read and
    // handed to the main thread before the move to "b" is asked for: it is
    // applied while the status of "b" is still being read. The listing of "b"
    // is held until well after that, so a wait that ended on the reload of
    // "a" returns with the items of "a" still shown.
    go(path("a"));
    std::binary_semaphore listB{0};
    pane->setLister([&](const std::string& folder) {
        if (folder == path("b"))
            listB.acquire();
        return FileItem::list(folder);
    });
    bool held = true;
    const QMetaObject::Connection reloaded = QObject::connect(pane.get(), &FilePane::listingApplied, [&] {
        if (pane->path() == path("a") && std::exchange(held, false))
            QTimer::singleShot(50, [&] { listB.release(); });
    });
    pane->reload();
    Background::pool()->waitForDone();
    go(path("b"));
    QObject::disconnect(reloaded);
    EXPECT_FALSE(held) << "the reload of the folder left was not applied first";
    EXPECT_EQ(pane->path(), path("b"));
    EXPECT_EQ(names(), (std::vector<std::string>{"two.txt"}));
    if (held)
        listB.release();
    // Wait for the listing of "b" before the lister's state goes out of scope.
    EXPECT_TRUE(waitFor([&] { return Background::pool()->waitForDone(0); }));
}

TEST_F(Navigation, RefusedPathsChangeNothing)
{
    go(path("a"));
    const int before = beeps();
    int expected = before;
    for (const std::string& bad : {path("plain.txt"), path("missing")}) {
        pane->navigate(bad, true);
        // The path's status is read in the background; the refusal follows.
        ASSERT_TRUE(waitFor([&] { return beeps() == expected + 1; }));
        ++expected;
        EXPECT_EQ(pane->path(), path("a"));
        EXPECT_TRUE(pane->history().back().empty());
        EXPECT_EQ(pane->addressBar().addressBox()->currentText().toStdString(), path("a"));
    }
    EXPECT_EQ(beeps(), before + 2);
}

TEST_F(Navigation, HomePseudoPath)
{
    go(path("a"));
    pane->navigate(FilePane::homePath, true);
    EXPECT_EQ(pane->path(), FilePane::homePath);
    EXPECT_TRUE(pane->shown().empty());
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("Accueil"));
    EXPECT_EQ(pane->statusLabel()->fullText(), QStringLiteral("Accueil"));
    EXPECT_FALSE(pane->isWatching());
    EXPECT_TRUE(pane->hasHomeView());
    EXPECT_EQ(pane->history().back(), std::vector<std::string>{path("a")});
    // "::home" goes on the history like any path.
    go(path("b"));
    EXPECT_EQ(pane->history().back(), (std::vector<std::string>{path("a"), FilePane::homePath}));
    EXPECT_TRUE(pane->split()->isVisibleTo(pane.get()));
    pane->goBack();
    EXPECT_EQ(pane->path(), FilePane::homePath);
    EXPECT_FALSE(pane->split()->isVisibleTo(pane.get()));
}

TEST_F(Navigation, PaneWithoutHomeNeverMakesIt)
{
    go(path("a"));
    go(path("b"));
    EXPECT_FALSE(pane->hasHomeView());
}

TEST_F(Navigation, BackForwardUpWithCursorOnTheFolderLeft)
{
    go(path("a"));
    go(path("a/sub"));
    EXPECT_EQ(pane->history().back(), std::vector<std::string>{path("a")});
    afterLoad([&] { pane->goBack(); }, path("a"));
    EXPECT_EQ(pane->path(), path("a"));
    EXPECT_EQ(cursorName(), "sub");
    EXPECT_TRUE(pane->selectedItems().empty());
    EXPECT_EQ(pane->history().forward(), std::vector<std::string>{path("a/sub")});
    afterLoad([&] { pane->goForward(); }, path("a/sub"));
    EXPECT_EQ(pane->path(), path("a/sub"));
    EXPECT_TRUE(pane->history().forward().empty());
    afterLoad([&] { pane->goUp(); }, path("a"));
    EXPECT_EQ(pane->path(), path("a"));
    EXPECT_EQ(cursorName(), "sub");
    EXPECT_EQ(pane->history().back().back(), path("a/sub"));

    const int before = beeps();
    pane->history().clearForward();
    pane->goForward();
    EXPECT_EQ(beeps(), before + 1);
}

TEST_F(Navigation, BackToADeletedFolderMovesTheHistoryThenBeeps)
{
    go(path("b"));
    go(path("a"));
    ASSERT_EQ(::unlink(path("b/two.txt").c_str()), 0);
    ASSERT_EQ(::rmdir(path("b").c_str()), 0);
    const int before = beeps();
    pane->goBack();
    ASSERT_TRUE(waitFor([&] { return beeps() == before + 1; }));
    EXPECT_TRUE(pane->history().back().empty());
    EXPECT_EQ(pane->history().forward(), std::vector<std::string>{path("a")});
    EXPECT_EQ(pane->path(), path("a"));
}

TEST_F(Navigation, UpStopsAtTheRoot)
{
    go("/");
    const int64_t generation = pane->listing().generation();
    pane->goUp();
    EXPECT_EQ(pane->path(), "/");
    EXPECT_EQ(pane->listing().generation(), generation);
}

TEST_F(Navigation, AddressHistory)
{
    go(path("b"));
    // Entering a path remembers it first; the list keeps 30 entries, each once.
    QStringList seeded;
    for (int i = 0; i < 35; ++i)
        seeded << QStringLiteral("/seed%1").arg(i);
    Settings::set(QStringLiteral("History"), seeded);
    FilePane other;
    const int otherCount = other.addressBar().addressBox()->count();

    pane->addressBar().addressBox()->setEditText(QString::fromStdString("  " + path("a") + "/ "));
    // Keys go to the combo box, as the keyboard delivers them.
    afterLoad([&] { QTest::keyClick(pane->addressBar().addressBox(), Qt::Key_Return); }, path("a"));
    EXPECT_EQ(pane->path(), path("a"));
    QStringList history = Settings::stringList(QStringLiteral("History")).value();
    ASSERT_EQ(history.size(), 30);
    EXPECT_EQ(history.first().toStdString(), path("a"));
    EXPECT_EQ(pane->addressBar().addressBox()->count(), 30);
    EXPECT_EQ(pane->history().back(), std::vector<std::string>{path("b")});

    // The same path again: a reload, no back entry, no duplicate, still first.
    pane->addressBar().filterField()->setText(QStringLiteral("x"));
    afterLoad([&] {
        pane->addressBar().addressBox()->setEditText(QString::fromStdString(path("a")));
        QTest::keyClick(pane->addressBar().addressBox(), Qt::Key_Return);
    });
    history = Settings::stringList(QStringLiteral("History")).value();
    EXPECT_EQ(history.count(QString::fromStdString(path("a"))), 1);
    EXPECT_EQ(history.first().toStdString(), path("a"));
    EXPECT_EQ(pane->history().back(), std::vector<std::string>{path("b")});
    EXPECT_TRUE(pane->listing().params().filterText.isEmpty());

    // A refused address remembers the folder still shown; another pane's list is as it was.
    pane->addressBar().addressBox()->setEditText(QStringLiteral("/no/such/folder"));
    const int before = beeps();
    QTest::keyClick(pane->addressBar().addressBox(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return beeps() == before + 1; }));
    EXPECT_EQ(pane->path(), path("a"));
    EXPECT_EQ(Settings::stringList(QStringLiteral("History")).value().first().toStdString(), path("a"));
    EXPECT_EQ(other.addressBar().addressBox()->count(), otherCount);
    other.shutdown();
}

TEST_F(Navigation, ReturnAndBothEnterKeysInTheAddressBoxNavigate)
{
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string target;
    };
    const std::vector<Key> keys = {{"Return", Qt::Key_Return, Qt::NoModifier, path("a")},
                                   {"Enter", Qt::Key_Enter, Qt::NoModifier, path("b")},
                                   {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, path("a/sub")}};
    go(root());
    pane->show();
    for (const Key& k : keys) {
        pane->addressBar().addressBox()->setFocus();
        pane->addressBar().addressBox()->setEditText(QString::fromStdString(k.target));
        afterLoad([&] { QTest::keyClick(pane->addressBar().addressBox(), k.key, k.modifiers); }, k.target);
        EXPECT_EQ(pane->path(), k.target) << k.name;
        const QStringList history = Settings::stringList(QStringLiteral("History")).value_or(QStringList());
        ASSERT_FALSE(history.isEmpty()) << k.name;
        EXPECT_EQ(history.first().toStdString(), k.target) << k.name;
        EXPECT_EQ(pane->addressBar().addressBox()->itemText(0).toStdString(), k.target) << k.name;
    }
    EXPECT_EQ(pane->history().back(), (std::vector<std::string>{root(), path("a"), path("b")}));
}

TEST_F(Navigation, ChoosingFromTheAddressListNavigatesWithoutReordering)
{
    Settings::set(QStringLiteral("History"),
                  QStringList{QString::fromStdString(path("b")), QString::fromStdString(path("a"))});
    FilePane chooser(options);
    ASSERT_TRUE(listedAfter(&chooser, path("b"), [&] { chooser.navigate(path("b"), true); }, 30000));
    ASSERT_TRUE(listedAfter(&chooser, path("a"), [&] { emit chooser.addressBar().addressBox()->activated(1); }, 30000));
    EXPECT_EQ(chooser.path(), path("a"));
    EXPECT_EQ(chooser.history().back(), std::vector<std::string>{path("b")});
    EXPECT_EQ(Settings::stringList(QStringLiteral("History")).value().first().toStdString(), path("b"));
    chooser.shutdown();
}

TEST_F(Navigation, NetworkFoldersAreCheckedOffTheMainThread)
{
    go(path("a"));
    // The scratch folder stands for a network mount.
    struct Restore {
        ~Restore() { NetworkMounts::useSystemMountInfo(); }
    } restore;
    NetworkMounts::useMountInfoForTesting("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 0:40 / " + path("b")
                                          + " rw - nfs4 server:/export rw\n");
    std::atomic<bool> listedOnMain{false};
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    pane->setLister([&](const std::string& folder) {
        listedOnMain = listedOnMain || QThread::currentThreadId() == mainThread;
        return FileItem::list(folder);
    });
    pane->navigate(path("b"), true);
    // Nothing has changed yet: the folder's status is being read in the background.
    EXPECT_EQ(pane->path(), path("a"));
    ASSERT_TRUE(waitFor([&] { return names() == std::vector<std::string>{"two.txt"}; }));
    EXPECT_EQ(pane->path(), path("b"));
    EXPECT_FALSE(pane->isWatching()); // inotify is not armed on a network mount
    EXPECT_FALSE(listedOnMain);
    // A missing folder there is refused as anywhere else, once the check returns.
    const int before = beeps();
    pane->navigate(path("b/missing"), true);
    ASSERT_TRUE(waitFor([&] { return beeps() == before + 1; }));
    EXPECT_EQ(pane->path(), path("b"));
}

TEST_F(Navigation, VisitsCountedOnlyWhileTracking)
{
    Settings::set(QStringLiteral("Visits"), QVariant());
    go(path("a"));
    EXPECT_FALSE(Settings::intMap(QStringLiteral("Visits")).has_value());
    options->setTracking(true);
    go(path("b"));
    go(path("b")); // the same path again counts nothing
    options->setTracking(false);
    const auto visits = Settings::intMap(QStringLiteral("Visits"));
    ASSERT_TRUE(visits.has_value());
    EXPECT_EQ(visits->value(QString::fromStdString(path("b"))), 1);
    Settings::set(QStringLiteral("Visits"), QVariant());
}

TEST_F(Navigation, NewerLoadWinsOverASlowerOlderOne)
{
    std::binary_semaphore release{0};
    const std::string slow = path("a");
    pane->setLister([&](const std::string& folder) {
        if (folder == slow)
            release.acquire(); // held until the newer load has been applied
        return FileItem::list(folder);
    });
    QSignalSpy spy(pane.get(), &FilePane::listingApplied);
    pane->navigate(slow, true);
    pane->navigate(path("b"), true);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    EXPECT_EQ(names(), std::vector<std::string>{"two.txt"});
    release.release();
    // The stale result arrives and is dropped.
    Background::pool()->waitForDone();
    waitFor([] { return false; }, 100);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(pane->path(), path("b"));
    EXPECT_EQ(names(), std::vector<std::string>{"two.txt"});
}

TEST_F(Navigation, UnreadableFolderReturnsToThePreviousOne)
{
    mkdir("locked");
    // Root reads every folder: refuse the listing through the listing seam.
    pane->setLister([&](const std::string& folder) -> Result<FileItems> {
        if (folder == path("locked"))
            return SysError::fromErrno(EACCES);
        return FileItem::list(folder);
    });
    go(path("a"));
    const int before = beeps();
    int changes = 0;
    pane->setOnPathChanged([&] { ++changes; });
    go(path("locked"));
    EXPECT_EQ(beeps(), before + 1);
    EXPECT_EQ(pane->statusLabel()->fullText(), QStringLiteral("Ouverture du dossier impossible (")
                                                 + SysError::fromErrno(EACCES).message + QStringLiteral(") : ")
                                                 + QString::fromStdString(path("locked")));
    EXPECT_EQ(pane->path(), path("a"));
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "one.txt"}));
    EXPECT_EQ(pane->history().back().back(), path("a"));
    EXPECT_EQ(pane->addressBar().addressBox()->currentText().toStdString(), path("a"));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(pane->isWatching());
}

TEST_F(Navigation, ReloadAfterAChangeOnDisk)
{
    go(path("a"));
    // Twenty changes in a burst give one reload, with all of them in it.
    QSignalSpy loads(pane.get(), &FilePane::listingApplied);
    for (int i = 0; i < 20; ++i)
        write("a/new" + std::to_string(i) + ".txt", "n");
    ASSERT_TRUE(waitFor([&] { return pane->shown().size() == 22; }));
    EXPECT_EQ(loads.count(), 1);
    EXPECT_FALSE(pane->reloadPending());
}

TEST_F(Navigation, ReloadWaitsForAnOpenRename)
{
    go(path("a"));
    pane->show();
    // An open name editor stands for the in-place rename.
    pane->table()->edit(pane->model()->index(1, 0));
    ASSERT_TRUE(pane->table()->isEditing());
    write("a/late.txt");
    waitFor([] { return false; }, 1200);
    EXPECT_EQ(pane->shown().size(), 2u);
    EXPECT_TRUE(pane->reloadPending());
    // Once the rename ends (Escape in its editor), the postponed reload runs.
    auto* editor = pane->table()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &escape);
    EXPECT_FALSE(pane->table()->isEditing());
    EXPECT_TRUE(waitFor([&] { return pane->shown().size() == 3u; }, 2000));
}

TEST_F(Navigation, ReplacedFolderIsWatchedAgain)
{
    go(path("a/sub"));
    // The folder is removed and made again under the same path.
    ASSERT_EQ(::rmdir(path("a/sub").c_str()), 0);
    mkdir("a/sub");
    ASSERT_TRUE(waitFor([&] { return !pane->reloadPending(); }, 2000));
    waitFor([] { return false; }, 100);
    write("a/sub/after.txt");
    EXPECT_TRUE(waitFor([&] { return names() == std::vector<std::string>{"after.txt"}; }, 1500));
}

void writeZip(const std::string& path, const std::vector<std::string>& members)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, path.c_str());
    for (const std::string& member : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, member.c_str());
        const bool dir = member.back() == '/';
        archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, dir ? 0 : 3);
        archive_write_header(a, e);
        if (!dir)
            archive_write_data(a, "abc", 3);
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

TEST_F(Navigation, ArchiveFoldersAndUpFromTheArchiveTop)
{
    writeZip(path("t.zip"), {"d/e.txt", "g.txt"});
    go(path("t.zip"));
    EXPECT_EQ(names(), (std::vector<std::string>{"d", "g.txt"}));
    EXPECT_TRUE(pane->inArchive());
    EXPECT_EQ(pane->statusLabel()->fullText(), QStringLiteral("Archive (lecture seule) — 1 dossier, 1 fichier"));
    go(path("t.zip/d"));
    EXPECT_EQ(names(), std::vector<std::string>{"e.txt"});
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("d"));
    afterLoad([&] { pane->goUp(); }, path("t.zip"));
    EXPECT_EQ(pane->path(), path("t.zip"));
    afterLoad([&] { pane->goUp(); }, root());
    EXPECT_EQ(pane->path(), root());
    EXPECT_EQ(pane->shown()[size_t(pane->table()->cursorRow())]->name, "t.zip");
    // Nothing is measured inside an archive.
    go(path("t.zip"));
    const CancelTokenPtr before = pane->sizeToken();
    pane->computeSizes(true);
    EXPECT_EQ(pane->sizeToken(), before);
}

// The status line names what the system said, in the words of either language:
// a folder deleted while shown is missing, not refused.
TEST_F(Navigation, DeletedFolderReloadsWithTheSystemsCause)
{
    const QString missing = SysError::fromErrno(ENOENT).message;
    ASSERT_FALSE(missing.isEmpty());
    const struct {
        bool english;
        QString before;
        QString after;
    } cases[] = {
        {true, QStringLiteral("Can't open folder ("), QStringLiteral("): ")},
        {false, QStringLiteral("Ouverture du dossier impossible ("), QStringLiteral(") : ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english ? "English" : "French");
        ScopedLanguage language(c.english);
        mkdir("gone");
        write("gone/kept.txt", "k");
        go(path("gone"));
        ASSERT_EQ(names(), std::vector<std::string>{"kept.txt"});
        const int before = beeps();
        std::filesystem::remove_all(path("gone"));
        afterLoad([&] { pane->reload(); });
        EXPECT_EQ(pane->statusLabel()->fullText(), c.before + missing + c.after + QString::fromStdString(path("gone")));
        EXPECT_GE(beeps(), before + 1);
        EXPECT_EQ(pane->path(), path("gone"));
    }
}

TEST_F(Navigation, CorruptArchiveIsReported)
{
    write("bad.zip", "this is not a zip archive at all");
    go(path("a"));
    go(path("bad.zip"));
    EXPECT_EQ(pane->statusLabel()->fullText().toStdString(), "Archive illisible : " + path("bad.zip"));
    EXPECT_EQ(pane->path(), path("a"));
}

TEST_F(Navigation, DamagedArchiveShowsTheMembersReadAndSaysWhy)
{
    archive* a = archive_write_new();
    archive_write_set_format_pax(a);
    archive_write_open_filename(a, path("full.tar").c_str());
    const std::string data(4096, 'x');
    for (int i = 10; i < 50; ++i) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, ("m" + std::to_string(i) + ".txt").c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(data.size()));
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    std::ifstream in(path("full.tar"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write("cut.tar", bytes.substr(0, bytes.size() / 2 + 100));

    go(path("a"));
    go(path("cut.tar"));
    EXPECT_EQ(pane->path(), path("cut.tar"));
    EXPECT_TRUE(pane->inArchive());
    const size_t read = names().size();
    EXPECT_GE(read, 10u);
    EXPECT_LT(read, 40u);
    // The program's words, libarchive's own after them, then what could be read.
    const QString status = pane->statusLabel()->fullText();
    EXPECT_TRUE(status.startsWith(
        QStringLiteral("Archive abîmée (lecture seule) : L'archive ne peut pas être lue plus loin : Truncated")))
        << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral(" — 0 dossier, ") + QString::number(read) + QStringLiteral(" fichiers")))
        << status.toStdString();
}

} // namespace
