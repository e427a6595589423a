// SIGTERM while a copy runs opens the question about running transfers; a
// second SIGTERM while that question is open means "Quit": the process ends
// cleanly through the normal quit, with nothing run on a controller that is
// being torn down. Run in a child process, with the real message box.
#include "AppFixture.h"
#include "app/QuitDeadline.h"
#include "core/Settings.h"
#include "app/QuitSignals.h"
#include "platform/DialogService.h"
#include "transfer/FileCopier.h"
#include "transfer/FileOps.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr char kPlaceVariable[] = "TARVELO_TEST_SECOND_SIGNAL";
const size_t kFileSize = 3 * FileCopier::kBlockSize;

[[noreturn]] void childFails(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(90);
}

// The child: a copy held at its second block until the event loop has ended,
// SIGTERM, and SIGTERM again once the question is on screen; then what the
// program does after its loop, the teardown included.
void quitBySignalTwice(const std::string& place)
{
    const std::string src = place + "/src", dst = place + "/dst";
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
    std::ofstream(src + "/data.bin", std::ios::binary) << std::string(kFileSize, 'd');
    static std::atomic<bool> held{false}, loopEnded{false};
    FileOps::setHook([](FileOps::Call call, const std::string&, int64_t block) {
        if (call == FileOps::Call::clone || call == FileOps::Call::openUnnamed)
            return EOPNOTSUPP;
        if ((call == FileOps::Call::write || call == FileOps::Call::copyRange) && block == 1) {
            held = true;
            held.notify_all();
            loopEnded.wait(false);
        }
        return 0;
    });

    AppFixture f;
    // The real message box, with its own event loop.
    Platform::DialogService::install(nullptr);
    QuitSignals quitOnSignal;
    f.app = std::make_unique<AppDelegate>(std::vector<std::string>{src, dst}, nullptr);
    quitOnSignal.onRepeat = [&] { f.app->quitNow(); };
    f.app->applicationDidFinishLaunching();
    MainController& c = *f.app->controller();
    if (!settled(c))
        childFails("the window never showed its folders");
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    selectNames(left, {"data.bin"});
    c.transfer(JobKind::copy, left);
    if (!waitForEvents([] { return held.load(); }, 30000))
        childFails("the copy never reached its second block");

    // Every question that comes on screen; the first one gets the second signal.
    std::vector<QPointer<QWidget>> questions;
    bool asked = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* open = QApplication::activeModalWidget();
        if (!open || std::find(questions.begin(), questions.end(), open) != questions.end())
            return;
        questions.emplace_back(open);
        if (asked)
            return;
        asked = true;
        ::kill(::getpid(), SIGTERM);
    });
    watch.start();
    ::kill(::getpid(), SIGTERM);
    const int code = QApplication::exec();
    loopEnded = true;
    loopEnded.notify_all();
    if (!asked)
        childFails("the first signal did not ask about the running copy");
    if (questions.size() != 1)
        childFails("the second signal asked again instead of quitting");
    if (!f.app->terminated())
        childFails("the second signal did not quit as \"Quit\" answered");
    if (code != 0)
        childFails("the loop ended with another code");
    f.app->applicationWillExit();
    // The program waits for the settings only so long; a disk kept busy may
    // take longer, and what is checked here is what the quit stored.
    Settings::waitUntilWritten();
    QuitDeadline::armOnceSettingsWritten(code);
    f.app.reset(); // the teardown: the window and its panes go
    std::_Exit(0);
}

QJsonObject childSettings(const std::string& place)
{
    QDirIterator found(QString::fromStdString(place + "/tmp"), {QStringLiteral("settings.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    if (!found.hasNext())
        return {};
    QFile file(found.next());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(SecondSignal, WhileTheQuitQuestionIsOpenQuitsCleanlyAsQuitAnswered)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string place = qgetenv(kPlaceVariable).toStdString();
    const std::optional<QByteArray> oldTemp
        = qEnvironmentVariableIsSet("TMPDIR") ? std::optional<QByteArray>(qgetenv("TMPDIR")) : std::nullopt;
    if (place.empty()) {
        std::string pattern = QDir::tempPath().toStdString() + "/tarvelo-second-signal-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        place = pattern;
        ::mkdir((place + "/tmp").c_str(), 0700);
        qputenv(kPlaceVariable, QByteArray::fromStdString(place));
        qputenv("TMPDIR", QByteArray::fromStdString(place + "/tmp"));
    }
    struct Restore {
        const std::string& place;
        const std::optional<QByteArray>& oldTemp;
        ~Restore()
        {
            qunsetenv(kPlaceVariable);
            if (oldTemp)
                qputenv("TMPDIR", *oldTemp);
            else
                qunsetenv("TMPDIR");
            std::error_code ignored;
            std::filesystem::remove_all(place, ignored);
        }
    } restore{place, oldTemp};

    EXPECT_EXIT(quitBySignalTwice(place), ::testing::ExitedWithCode(0), "") << "see the child's message above";

    // "Quit": the copy was cut, nothing stands under its final name, and the tabs were stored.
    EXPECT_FALSE(std::filesystem::exists(place + "/dst/data.bin"));
    EXPECT_EQ(childSettings(place).value(QStringLiteral("LeftTabs")).toArray().toVariantList(),
              QVariantList{QString::fromStdString(place + "/src")});
}

} // namespace
