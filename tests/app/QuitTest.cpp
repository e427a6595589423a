// Quitting while the panes have work in the background: the exit waits for the
// shared thread pool, so every folder-size walk and preview read must stop.
#include "AppFixture.h"
#include "app/Commands.h"
#include "app/LateReports.h"
#include "app/MainWindow.h"
#include "core/ArchiveExtract.h"
#include "core/ArchiveFixture.h"
#include "core/ArchiveUnpack.h"
#include "core/DirSizes.h"
#include "core/TreeRemove.h"
#include "pane/ArchiveView.h"
#include "pane/ItemActions.h"
#include "pane/PaneTabs.h"
#include "pane/PreviewView.h"
#include "platform/Background.h"
#include "platform/DialogService.h"
#include "transfer/ConflictDialog.h"
#include "support/EventWait.h"
#include "support/ScopedState.h"
#include "transfer/TransferQueue.h"
#include "transfer/FileOps.h"
#include "tools/BatchRename.h"
#include "tools/RenameTool.h"
#include "tools/ToolWindow.h"

#include <QApplication>
#include <QPointer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

TEST(Quit, CancelsEveryPanesSizeWalksAndPreviewReads)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    f.dir("A/sub");
    f.dir("B/sub");
    // Each walk and each preview read is held until its token is cancelled, as a
    // folder of millions of entries or a slow disk holds them.
    std::mutex lock;
    std::vector<CancelTokenPtr> walks;
    const CancelToken* previewRead = nullptr;
    std::atomic<bool> release{false};
    struct Restore {
        std::atomic<bool>& release;
        decltype(PreviewView::loader) loader = PreviewView::loader;
        ~Restore()
        {
            release = true;
            Background::pool()->waitForDone();
            DirSizes::beforeWalk = nullptr;
            PreviewView::loader = loader;
        }
    } restore{release};
    const auto hold = [&](const CancelToken& token) {
        while (!release.load() && !token.isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    DirSizes::beforeWalk = [&](const std::string&, const CancelTokenPtr& token) {
        {
            std::lock_guard guard(lock);
            walks.push_back(token);
        }
        hold(*token);
    };
    PreviewView::loader = [&](const PreviewRequest&, const CancelToken& token) {
        {
            std::lock_guard guard(lock);
            previewRead = &token;
        }
        hold(token);
        return PreviewContent{};
    };

    MainController& c = f.start({a, b});
    c.tabSets()[0]->current()->showPreview(true);
    ASSERT_TRUE(waitForEvents(
        [&] {
            std::lock_guard guard(lock);
            return walks.size() == 2 && previewRead;
        },
        10000));

    f.app->applicationWillTerminate();
    std::lock_guard guard(lock);
    for (const CancelTokenPtr& walk : walks)
        EXPECT_TRUE(walk->isCancelled()) << "a folder-size walk still runs";
    EXPECT_TRUE(previewRead->isCancelled()) << "the preview read still runs";
}

// A permanent deletion of a big folder under way when the user quits: the
// quit does not wait for it, and the process ends soon after. It stops
// through its token before its next entry and puts the folder back under its
// own name, so nothing is left under the private name it works under, which
// the pane and ls hide. Two deletions of one pane, the second started while the
// first runs: the quit reaches the first too.
TEST(Quit, StopsEveryDeletionUnderWayWhichPutsItsFolderBackUnderItsName)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    const std::vector<std::string> bigs{"big1", "big2"};
    for (const std::string& big : bigs) {
        f.dir("A/" + big);
        for (int i = 0; i < 300; ++i)
            f.file(a + "/" + big + "/f" + std::to_string(i));
    }
    // Each deletion stops at its 51st removal (the folder's own first try,
    // then 49 files) and waits there until the quit has been asked for.
    std::mutex lock;
    std::map<std::string, int> removals;
    std::atomic<int> reached{0};
    std::atomic<bool> quitting{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release()
        {
            flag = true;
            flag.notify_all();
            Background::pool()->waitForDone();
        }
    } release{quitting};
    ScopedValue gate(TreeRemove::beforeRemove, std::function<void(const std::string&)>([&](const std::string& path) {
        if (!path.starts_with(a + "/"))
            return;
        const std::string big = path.substr(a.size() + 1, 4);
        {
            std::lock_guard guard(lock);
            if (++removals[big] != 51)
                return;
        }
        ++reached;
        reached.notify_all();
        quitting.wait(false);
    }));

    MainController& c = f.start({a, b});
    FilePane* left = c.tabSets()[0]->current();
    for (int started = 1; started <= 2; ++started) {
        selectNames(left, {bigs[size_t(started - 1)]});
        f.dialogs->answers.push_back({0, false});
        left->actions()->deleteSelected(true);
        ASSERT_TRUE(waitForEvents([&] { return reached.load() == started; }, 20000));
    }

    f.app->applicationWillTerminate();
    quitting = true;
    quitting.notify_all();
    ASSERT_TRUE(Background::pool()->waitForDone(30000));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(a))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"big1", "big2"})) << "nothing is left under another name";
    for (const std::string& big : bigs) {
        int remaining = 0;
        for (int i = 0; i < 300; ++i)
            remaining += std::filesystem::exists(a + "/" + big + "/f" + std::to_string(i));
        EXPECT_EQ(remaining, 250) << big << ": the deletion went on after the quit";
    }
}

// A permanent deletion stopped by the quit whose folder cannot take its name
// back, because another program made one meanwhile. Its failure reaches the
// main thread only once the event loop has ended, when no window is left: no
// alert may open then (nobody would answer it and the process would wait for
// ever), and the failure is not dropped either. The next start says it, once.
TEST(Quit, AFailureOfADeletionCutByTheQuitIsShownAtTheNextStartAndNoAlertOpens)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    f.dir("A/big");
    for (int i = 0; i < 300; ++i)
        f.file(a + "/big/f" + std::to_string(i));
    // The deletion stops at its 51st removal until the event loop has ended.
    std::atomic<int> removals{0};
    std::atomic<bool> reached{false};
    std::atomic<bool> loopEnded{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release()
        {
            flag = true;
            flag.notify_all();
            Background::pool()->waitForDone();
        }
    } release{loopEnded};
    ScopedValue gate(TreeRemove::beforeRemove, std::function<void(const std::string&)>([&](const std::string& path) {
        if (!path.starts_with(a + "/") || ++removals != 51)
            return;
        reached = true;
        reached.notify_all();
        loopEnded.wait(false);
    }));

    MainController& c = f.start({a, b});
    FilePane* left = c.tabSets()[0]->current();
    selectNames(left, {"big"});
    f.dialogs->answers.push_back({0, false});
    left->actions()->deleteSelected(true);
    ASSERT_TRUE(waitForEvents([&] { return reached.load(); }, 20000));
    f.dir("A/big"); // another program takes the name

    c.commands()->quit();
    const int code = QApplication::exec();
    EXPECT_EQ(code, 0);
    loopEnded = true;
    loopEnded.notify_all();
    f.app->applicationWillExit();
    ASSERT_EQ(f.dialogs->requests.size(), 1u) << "an alert opened after the quit began";

    // The folder sits under the private name the report gives.
    const QStringList kept = LateReports::kept();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.front().startsWith(QStringLiteral("Suppression impossible\nbig : Suppression arrêtée"))) << kept.front().toStdString();
    const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("tarvelo-deleting-[0-9A-F]{8}-big")).match(kept.front());
    ASSERT_TRUE(named.hasMatch()) << kept.front().toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(a + "/" + named.captured().toStdString()));
    EXPECT_TRUE(std::filesystem::is_directory(a + "/big"));

    // The next start shows it once, then forgets it.
    f.app.reset();
    Platform::DialogService::holdAlerts(false);
    f.dialogs->answers.push_back({0, false});
    MainController& next = f.start({a, b});
    ASSERT_TRUE(waitForEvents([&] { return f.dialogs->requests.size() == 2; }, 20000));
    EXPECT_EQ(f.dialogs->requests[1].message, QStringLiteral("Signalé à la dernière fermeture de Tarvelo"));
    EXPECT_EQ(f.dialogs->requests[1].details, kept.front());
    EXPECT_TRUE(LateReports::kept().isEmpty());
    EXPECT_TRUE(next.window()->isVisible());
    f.app.reset();
    MainController& third = f.start({a, b});
    ASSERT_TRUE(waitForEvents([&] { return third.window()->isVisible(); }, 20000));
    EXPECT_EQ(f.dialogs->requests.size(), 2u);
}

// A question that comes once the quit has begun (a transfer's conflict, posted
// to the main thread by its worker) opens nothing and is answered as "Cancel
// transfer" at once; the next start says it was not asked.
TEST(Quit, AConflictQuestionAfterTheQuitBeganIsAnsweredWithoutADialogAndKept)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    f.start({a, b});
    f.app->applicationWillTerminate();
    TransferJob job(JobKind::copy, {a + "/same.txt"}, b);
    ConflictInfo info;
    info.destination = b + "/same.txt";
    EXPECT_EQ(Dialogs::conflict(job, info), ConflictChoice::cancelJob);
    EXPECT_TRUE(f.dialogs->requests.empty());
    f.app->applicationWillExit();
    const QStringList kept = LateReports::kept();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.front().startsWith(QStringLiteral("« same.txt » existe déjà\n"))) << kept.front().toStdString();
    EXPECT_TRUE(kept.front().endsWith(QStringLiteral("\n(Question non posée : Tarvelo se fermait.)")))
        << kept.front().toStdString();
}

// The window goes with the controller: the command table's actions first,
// then the panes, whose list may hold the focus as it goes (a second signal
// ends the program while the window is still on screen). The focus change
// must no longer reach the command table, whose actions are gone by then.
TEST(Quit, AFocusChangeAsTheWindowsPanesGoReachesNoCommand)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    MainController& c = f.start({a, b});
    ASSERT_TRUE(waitForEvents([&] { return c.window()->isVisible(); }, 20000));
    c.window()->activateWindow();
    FilePane* left = c.tabSets()[0]->current();
    left->focusList();
    ASSERT_TRUE(waitForEvents([&] { return QApplication::focusWidget() != nullptr; }, 20000));
    // The command table itself outlives the window; a connection still there
    // is cut here, so the test runs nothing on freed actions either way.
    Commands* commands = c.commands();
    bool checked = false, reachable = false;
    QObject::connect(left, &QObject::destroyed, [&] {
        checked = true;
        reachable = QObject::disconnect(qApp, &QApplication::focusChanged, commands, nullptr);
    });
    f.app.reset();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(reachable) << "a focus change still reaches the command table while the panes go";
}

// An Extract Here under way when the user quits: the quit asks about it as
// about a transfer, and once "Quit" is answered the extraction stops through
// its token before its next block. Nothing is left under the archive's name,
// nothing is hidden, and the alert says where the part extracted is.
TEST(Quit, AsksAboutAnExtractHereUnderWayThenStopsItWithoutAFolderThatLooksFinished)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    std::vector<Member> members;
    for (int i = 0; i < 50; ++i)
        members.push_back(file("d/m" + std::to_string(i), "member " + std::to_string(i)));
    writeArchive(a + "/arch.tar", Kind::Pax, members);
    // The extraction waits after its tenth file until the quit has been asked for.
    std::atomic<int> blocks{0};
    std::atomic<bool> quitting{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release()
        {
            flag = true;
            flag.notify_all();
            Background::pool()->waitForDone();
        }
    } release{quitting};
    ScopedValue gate(ArchiveExtract::blockWritten, std::function<void(int64_t)>([&](int64_t) {
        if (++blocks != 10)
            return;
        blocks.notify_all();
        quitting.wait(false);
    }));

    MainController& c = f.start({a, b});
    FilePane* left = c.tabSets()[0]->current();
    selectNames(left, {"arch.tar"});
    left->archiveView()->extractHere();
    ASSERT_TRUE(waitForEvents([&] { return blocks.load() >= 10; }, 20000));

    f.dialogs->answers.push_back({1, false});
    EXPECT_FALSE(f.app->applicationShouldTerminate()) << "the extraction under way is asked about";
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Des transferts sont en cours ou en attente."));
    f.dialogs->answers.push_back({0, false});
    EXPECT_TRUE(f.app->applicationShouldTerminate());
    f.app->applicationWillTerminate();
    quitting = true;
    quitting.notify_all();
    ASSERT_TRUE(Background::pool()->waitForDone(30000));
    EXPECT_EQ(blocks.load(), 10) << "the extraction went on after the quit";

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(a))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "arch.tar");
    EXPECT_TRUE(names[1].starts_with(ArchiveUnpack::kPrivatePrefix) && names[1].ends_with("-arch")) << names[1];
    for (const auto& entry : std::filesystem::recursive_directory_iterator(a))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    // Once the quit has begun no alert opens: where the part extracted is comes
    // at the next start.
    f.app->applicationWillExit();
    EXPECT_EQ(f.dialogs->requests.size(), 2u) << "an alert opened after the quit began";
    const QStringList kept = LateReports::kept();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.front().startsWith(QStringLiteral("Extraction arrêtée"))) << kept.front().toStdString();
    EXPECT_TRUE(kept.front().endsWith(QString::fromStdString(a + "/" + names[1]))) << kept.front().toStdString();
}

// Extract to the other pane from inside an archive extracts first, and queues
// its copy only then: the quit asks about the extraction under way too, and
// stops it, so no copy is queued and the other pane's folder gets nothing.
TEST(Quit, AsksAboutAnExtractionToTheOtherPaneUnderWayThenStopsIt)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    std::vector<Member> members;
    for (int i = 0; i < 50; ++i)
        members.push_back(file("d/m" + std::to_string(i), "member " + std::to_string(i)));
    writeArchive(a + "/arch.tar", Kind::Pax, members);
    std::atomic<int> blocks{0};
    std::atomic<bool> quitting{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release()
        {
            flag = true;
            flag.notify_all();
            Background::pool()->waitForDone();
        }
    } release{quitting};
    ScopedValue gate(ArchiveExtract::blockWritten, std::function<void(int64_t)>([&](int64_t) {
        if (++blocks != 10)
            return;
        blocks.notify_all();
        quitting.wait(false);
    }));

    MainController& c = f.start({a, b});
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    ASSERT_TRUE(listedAfter(left, a + "/arch.tar", [&] { left->navigate(a + "/arch.tar", true, {}); }));
    selectNames(left, {"d"});
    left->archiveView()->extractOther();
    ASSERT_TRUE(waitForEvents([&] { return blocks.load() >= 10; }, 20000));

    f.dialogs->answers.push_back({1, false});
    EXPECT_FALSE(f.app->applicationShouldTerminate()) << "the extraction under way is asked about";
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Des transferts sont en cours ou en attente."));
    f.dialogs->answers.push_back({0, false});
    EXPECT_TRUE(f.app->applicationShouldTerminate());
    f.app->applicationWillTerminate();
    quitting = true;
    quitting.notify_all();
    ASSERT_TRUE(Background::pool()->waitForDone(30000));
    EXPECT_EQ(blocks.load(), 10) << "the extraction went on after the quit";
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.transferQueue()->jobs().empty());
    EXPECT_TRUE(std::filesystem::is_empty(b));
}

// A batch rename under way when the user quits: the quit asks about it as
// about a transfer, and once "Quit" is answered it stops through its token
// before its next move. What it renamed keeps its new name, the rest its old
// one, nothing sits under a temporary name, and the next start says which
// items were renamed and which were not.
TEST(Quit, AsksAboutABatchRenameUnderWayThenStopsItAndKeepsAReportOfWhatItDid)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i)
        paths.push_back(f.file(a + "/f" + std::to_string(i)));
    // The rename waits at its fourth move until the quit has been asked for.
    static std::atomic<int> moves{0};
    static std::atomic<bool> quitting{false};
    moves = 0;
    quitting = false;
    struct Release {
        ~Release()
        {
            quitting = true;
            quitting.notify_all();
            Background::pool()->waitForDone();
            FileOps::setHook({});
        }
    } release;
    static std::string folder;
    folder = a + "/";
    FileOps::setHook([](FileOps::Call call, const std::string& path, int64_t) {
        if (call == FileOps::Call::rename && path.starts_with(folder) && ++moves == 4) {
            moves.notify_all();
            quitting.wait(false);
        }
        return 0;
    });

    f.start({a, b});
    const size_t windows = ToolWindow::open().size();
    RenameTool::show(paths);
    ASSERT_EQ(ToolWindow::open().size(), windows + 1);
    const QPointer<ToolWindow> window = ToolWindow::open().back();
    RenameTool* tool = window->kept<RenameTool>();
    tool->mask->setText(QStringLiteral("r[N]"));
    ASSERT_TRUE(waitForEvents([&] { return tool->idle(); }, 20000));
    tool->applyRename();
    ASSERT_TRUE(waitForEvents([&] { return moves.load() >= 4; }, 20000));

    f.dialogs->answers.push_back({1, false});
    EXPECT_FALSE(f.app->applicationShouldTerminate()) << "the rename under way is not asked about";
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Des transferts sont en cours ou en attente."));
    f.dialogs->answers.push_back({0, false});
    EXPECT_TRUE(f.app->applicationShouldTerminate());
    f.app->applicationWillTerminate();
    quitting = true;
    quitting.notify_all();
    ASSERT_TRUE(Background::pool()->waitForDone(30000));
    EXPECT_EQ(moves.load(), 4) << "the rename went on after the quit";

    f.app->applicationWillExit();
    EXPECT_EQ(f.dialogs->requests.size(), 2u) << "an alert opened after the quit began";
    const QStringList kept = LateReports::kept();
    ASSERT_EQ(kept.size(), 1);
    const QString report = kept.front();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Renommage arrêté\nTarvelo se fermait.\nRenommés (4) :\n")))
        << report.toStdString();
    // Each item is where the report says, under its old name or its new one.
    int renamed = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i);
        const QString old = QString::fromStdString(a + "/" + name);
        const QString line = old + QStringLiteral(" → r") + QString::fromStdString(name);
        if (std::filesystem::exists(a + "/r" + name)) {
            ++renamed;
            EXPECT_FALSE(std::filesystem::exists(a + "/" + name)) << name;
            EXPECT_TRUE(report.contains(u'\n' + line + u'\n') || report.endsWith(u'\n' + line)) << name;
        } else {
            EXPECT_TRUE(std::filesystem::exists(a + "/" + name)) << name;
            EXPECT_TRUE(report.contains(u'\n' + old + u'\n') || report.endsWith(u'\n' + old)) << name;
        }
    }
    EXPECT_EQ(renamed, 4);
    EXPECT_TRUE(report.contains(QStringLiteral("\nNon renommés (6) :\n"))) << report.toStdString();
    for (const auto& entry : std::filesystem::directory_iterator(a))
        EXPECT_FALSE(entry.path().filename().string().starts_with(BatchRename::tempPrefix)) << entry.path();
    if (window)
        window->close();
}

// Opening a member of an archive when the user quits: the quit does not ask
// about it (the copy lands in a private folder and nothing of the user's is
// lost), stops it through its token before its next block, and no part of the
// member stays in the temporary folder under any name.
TEST(Quit, StopsTheOpeningOfAMemberWithoutLeavingAPart)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B"), tmp = f.dir("tmp");
    ScopedEnv tmpDir("TMPDIR", tmp);
    writeArchive(a + "/big.zip", Kind::Zip, {file("zeros.bin", std::string(size_t(32) << 20, '\0'))});
    std::atomic<int> blocks{0};
    std::atomic<bool> quitting{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release()
        {
            flag = true;
            flag.notify_all();
            Background::pool()->waitForDone();
        }
    } release{quitting};
    ScopedValue gate(ArchiveExtract::blockWritten, std::function<void(int64_t)>([&](int64_t) {
        if (++blocks != 4)
            return;
        blocks.notify_all();
        quitting.wait(false);
    }));

    MainController& c = f.start({a, b});
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    ASSERT_TRUE(listedAfter(left, a + "/big.zip", [&] { left->navigate(a + "/big.zip", true, {}); }));
    ASSERT_EQ(left->shown().size(), 1u);
    left->open(left->shown()[0]);
    ASSERT_TRUE(waitForEvents([&] { return blocks.load() >= 4; }, 20000));

    EXPECT_TRUE(f.app->applicationShouldTerminate());
    EXPECT_TRUE(f.dialogs->requests.empty()) << "the quit asked about opening a member";
    f.app->applicationWillTerminate();
    quitting = true;
    quitting.notify_all();
    ASSERT_TRUE(Background::pool()->waitForDone(30000));
    EXPECT_LE(blocks.load(), 5) << "the extraction went on after the quit";
    const std::filesystem::path extracted =
        std::filesystem::path(tmp) / ("tarvelo-" + std::to_string(::getuid())) / "Tarvelo-archives";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(extracted))
        EXPECT_FALSE(entry.is_regular_file() && entry.path().filename() != ".lock") << entry.path();
    EXPECT_TRUE(f.desktop->opened.empty());
}

} // namespace
