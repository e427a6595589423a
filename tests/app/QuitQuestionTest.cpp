// The question about running transfers is open when a copy reaches a file that
// exists already. Its conflict question must not open over the quit question,
// where the key meant for "Quit" would answer it (its default is "Replace"):
// it waits. Answered "Quit", the conflict counts as asked after the quit began
// (the transfer is cancelled, nothing is replaced, the next start says it was
// not asked); answered "Cancel", the conflict is asked then. Real message
// boxes, answered by keys sent where the keyboard focus is.
#include "AppFixture.h"
#include "app/LateReports.h"
#include "app/QueuePanel.h"
#include "app/TransferBridge.h"
#include "platform/DialogService.h"
#include "transfer/ConflictDialog.h"
#include "transfer/FileCopier.h"
#include "transfer/FileOps.h"
#include "transfer/TransferQueue.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace {

struct BehindCase {
    const char* name;
    Qt::Key key;   // what the user types into the quit question
    bool quits;    // the answer that key gives
};

void PrintTo(const BehindCase& row, std::ostream* out) { *out << row.name; }

class ConflictBehindQuitQuestion : public ::testing::TestWithParam<BehindCase> {};

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where a key typed now lands: the focused widget of the topmost modal box.
QWidget* keyTarget(QWidget* modal)
{
    QWidget* focused = QApplication::focusWidget();
    return focused && focused->window() == modal ? focused : modal;
}

TEST_P(ConflictBehindQuitQuestion, WaitsForItsAnswer)
{
    const BehindCase& row = GetParam();
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    std::ofstream(a + "/first.bin", std::ios::binary) << std::string(3 * FileCopier::kBlockSize, 'f');
    f.file(a + "/same.txt", "new");
    f.file(b + "/same.txt", "old");

    // The copy holds at first.bin's second block until the quit question is
    // on screen; same.txt, which exists in B, comes after it.
    static std::atomic<bool> held{false}, release{false};
    held = false;
    release = false;
    FileOps::setHook([](FileOps::Call call, const std::string&, int64_t block) {
        if (call == FileOps::Call::clone || call == FileOps::Call::openUnnamed)
            return EOPNOTSUPP;
        if ((call == FileOps::Call::write || call == FileOps::Call::copyRange) && block == 1) {
            held = true;
            release.wait(false);
        }
        return 0;
    });
    struct Release {
        ~Release()
        {
            release = true;
            release.notify_all();
            FileOps::setHook({});
        }
    } releaseAtEnd;

    MainController& c = f.start({a, b});
    std::atomic<bool> arrived{false};
    c.transfers()->askConflict = [&](const TransferJob& job, ConflictInfo& info) {
        arrived = true;
        return Dialogs::conflict(job, info);
    };
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    selectNames(left, {"first.bin", "same.txt"});
    c.transfer(JobKind::copy, left);
    ASSERT_TRUE(waitForEvents([] { return held.load(); }, 30000));

    // Real boxes from here on.
    std::unique_ptr<Platform::DialogService> scripted = Platform::DialogService::install(nullptr);
    QPointer<QMessageBox> quitBox;
    bool keyed = false, overQuit = false;
    QStringList askedAfter;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!quitBox) {
            if (!open)
                return;
            quitBox = open;
            release = true;
            release.notify_all();
            return;
        }
        if (!keyed) {
            // The conflict has reached the main thread: the user answers the
            // question on top, meaning the quit question.
            if (!arrived || !open)
                return;
            keyed = true;
            overQuit = open != quitBox;
            QTest::keyClick(keyTarget(open), row.key);
            return;
        }
        if (open && !askedAfter.contains(open->text())) {
            askedAfter << open->text();
            QTest::keyClick(keyTarget(open), Qt::Key_Escape);
        }
    });
    watch.start();
    const bool quits = f.app->applicationShouldTerminate();
    EXPECT_TRUE(keyed) << "the conflict never reached the main thread";
    EXPECT_FALSE(overQuit) << "the conflict question opened over the quit question";
    EXPECT_EQ(quits, row.quits);

    const QString conflict = QStringLiteral("« same.txt » existe déjà");
    if (row.quits) {
        EXPECT_TRUE(askedAfter.isEmpty()) << "a question opened after \"Quit\": " << askedAfter.join(u'|').toStdString();
        f.app->applicationWillTerminate();
    } else {
        // Answered with Escape: "Cancel transfer".
        EXPECT_EQ(askedAfter, QStringList{conflict});
    }
    TransferQueue& queue = *c.transferQueue();
    ASSERT_TRUE(waitForEvents([&] { return !queue.jobs().empty() && queue.jobs().front()->isFinished(); }, 30000));
    EXPECT_EQ(contentOf(b + "/same.txt"), "old") << "the file was replaced";
    watch.stop();
    if (row.quits) {
        f.app->applicationWillExit();
        const QStringList kept = LateReports::kept();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(kept.front().startsWith(conflict + u'\n')) << kept.front().toStdString();
        EXPECT_TRUE(kept.front().endsWith(QStringLiteral("(Question non posée : Tarvelo se fermait.)")))
            << kept.front().toStdString();
    }
    Platform::DialogService::install(std::move(scripted));
}

INSTANTIATE_TEST_SUITE_P(Answers, ConflictBehindQuitQuestion,
                         ::testing::Values(BehindCase{"Quit", Qt::Key_Return, true},
                                           BehindCase{"Cancel", Qt::Key_Escape, false}),
                         [](const ::testing::TestParamInfo<BehindCase>& info) { return std::string(info.param.name); });

} // namespace
