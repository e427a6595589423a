// SIGTERM (a session that logs out), SIGINT and SIGHUP (the terminal that
// started the program closed) all quit through the normal quit: the question
// about running work, then the tabs stored and every job stopped through its
// token, leaving nothing under a private name. A signal that comes once the
// program is being torn down changes nothing: the process still ends with its
// own status. Each run is a child process (a death test) that the parent looks
// at afterwards.
#include "AppFixture.h"
#include "app/QuitDeadline.h"
#include "app/Commands.h"
#include "app/QuitSignals.h"
#include "core/TreeRemove.h"
#include "pane/ItemActions.h"
#include "platform/Background.h"
#include "platform/Trash.h"
#include "transfer/FileCopier.h"
#include "transfer/FileOps.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

constexpr char kPlaceVariable[] = "TARVELO_TEST_QUIT_SIGNAL";
const size_t kFileSize = 3 * FileCopier::kBlockSize;
const std::vector<std::string> kTrashed{"t0", "t1", "t2", "t3", "t4"};

[[noreturn]] void childFails(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(90);
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// The child: a copy held at its second block, a permanent deletion held at its
// 51st removal and a move to the Trash held as its third item goes, all until
// the event loop has ended; then the signal, "Quit" to the question, and what
// the program does after its loop.
void quitBySignalDuringWork(int signal, const std::string& place)
{
    const std::string a = place + "/A", b = place + "/B";
    for (const std::string& folder : {a, b, a + "/big", place + "/data"})
        ::mkdir(folder.c_str(), 0755);
    std::ofstream(a + "/data.bin", std::ios::binary) << std::string(kFileSize, 'd');
    for (int i = 0; i < 300; ++i)
        std::ofstream(a + "/big/f" + std::to_string(i)) << "x";
    for (const std::string& name : kTrashed)
        std::ofstream(a + "/" + name) << "x";

    static std::atomic<bool> copyHeld{false}, deleteHeld{false}, trashHeld{false}, loopEnded{false};
    static std::atomic<int> removals{0};
    static std::string big;
    big = a + "/big/";
    FileOps::setHook([](FileOps::Call call, const std::string&, int64_t block) {
        if (call == FileOps::Call::clone || call == FileOps::Call::openUnnamed)
            return EOPNOTSUPP;
        if ((call == FileOps::Call::write || call == FileOps::Call::copyRange) && block == 1) {
            copyHeld = true;
            loopEnded.wait(false);
        }
        return 0;
    });
    TreeRemove::beforeRemove = [](const std::string& path) {
        if (!path.starts_with(big) || ++removals != 51)
            return;
        deleteHeld = true;
        loopEnded.wait(false);
    };
    Platform::Trash::beforeRename = [](const std::string& path) {
        if (!path.ends_with("/t2"))
            return;
        trashHeld = true;
        loopEnded.wait(false);
    };

    AppFixture f;
    // The Trash inside the place, where the parent looks.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(place + "/data"));
    f.app = std::make_unique<AppDelegate>(std::vector<std::string>{a, b}, nullptr);
    QuitSignals quitOnSignal;
    quitOnSignal.onRepeat = [&] { f.app->quitNow(); };
    quitOnSignal.quitBegun = [&] { return f.app->terminated(); };
    f.app->applicationDidFinishLaunching();
    MainController& c = *f.app->controller();
    if (!settled(c))
        childFails("the window never showed its folders");
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    selectNames(left, {"data.bin"});
    c.transfer(JobKind::copy, left);
    if (!waitForEvents([] { return copyHeld.load(); }, 30000))
        childFails("the copy never reached its second block");
    selectNames(left, {"big"});
    f.dialogs->answers.push_back({0, false}); // "Delete"
    left->actions()->deleteSelected(true);
    if (!waitForEvents([] { return deleteHeld.load(); }, 30000))
        childFails("the deletion never reached its 51st removal");
    selectNames(left, kTrashed);
    left->actions()->deleteSelected(false);
    if (!waitForEvents([] { return trashHeld.load(); }, 30000))
        childFails("the move to the Trash never reached its third item");

    f.dialogs->answers.push_back({0, false}); // "Quit"
    ::kill(::getpid(), signal);
    const int code = QApplication::exec();
    loopEnded = true;
    loopEnded.notify_all();
    if (f.dialogs->requests.size() != 2)
        childFails("the signal did not ask about the running work");
    if (!f.app->terminated() || code != 0)
        childFails("the signal did not quit as the Quit command does");
    f.app->applicationWillExit();
    // What was held finishes its item and stops; the deadline would not wait
    // for a loaded machine.
    if (!Background::pool()->waitForDone(30000))
        childFails("the stopped work did not end");
    Settings::waitUntilWritten();
    QuitDeadline::armOnceSettingsWritten(code);
    f.app.reset();
    std::_Exit(0);
}

// The child: the window, the Quit command, its end as the program's own, then
// each signal once the signal handling object is gone, as in the last moments
// of the process.
void signalDuringTeardown(int signal, const std::string& place)
{
    AppFixture f;
    {
        QuitSignals quitOnSignal;
        f.app = std::make_unique<AppDelegate>(std::vector<std::string>{place}, nullptr);
        quitOnSignal.onRepeat = [&] { f.app->quitNow(); };
        quitOnSignal.quitBegun = [&] { return f.app->terminated(); };
        f.app->applicationDidFinishLaunching();
        if (!settled(*f.app->controller()))
            childFails("the window never showed its folder");
        f.app->controller()->commands()->quit();
        if (QApplication::exec() != 0)
            childFails("the loop ended with another code");
        f.app->applicationWillExit();
        // A signal once the quit has begun is nothing new either.
        ::kill(::getpid(), signal);
        f.app.reset();
    }
    // A signal sent to the process itself is handled before kill() returns.
    ::kill(::getpid(), signal);
    std::_Exit(0);
}

// The settings file the child's store wrote, read back as JSON.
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

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.name; }

class QuitBySignal : public ::testing::TestWithParam<SignalCase> {
protected:
    // The child runs the test again from the top: it finds its place in its
    // environment and makes nothing here.
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        oldTemp_ = qEnvironmentVariableIsSet("TMPDIR") ? std::optional<QByteArray>(qgetenv("TMPDIR")) : std::nullopt;
        place = qgetenv(kPlaceVariable).toStdString();
        if (!place.empty())
            return;
        std::string pattern = QDir::tempPath().toStdString() + "/tarvelo-quit-signal-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        place = pattern;
        ::mkdir((place + "/tmp").c_str(), 0700);
        qputenv(kPlaceVariable, QByteArray::fromStdString(place));
        qputenv("TMPDIR", QByteArray::fromStdString(place + "/tmp"));
    }
    void TearDown() override
    {
        qunsetenv(kPlaceVariable);
        if (oldTemp_)
            qputenv("TMPDIR", *oldTemp_);
        else
            qunsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(place, ignored);
    }

    std::string place;

private:
    std::optional<QByteArray> oldTemp_;
};

TEST_P(QuitBySignal, DuringACopyADeletionAndAMoveToTheTrashQuitsAsTheQuitCommandDoes)
{
    EXPECT_EXIT(quitBySignalDuringWork(GetParam().signal, place), ::testing::ExitedWithCode(0), "")
        << "see the child's message above";

    const std::string a = place + "/A", b = place + "/B";
    EXPECT_EQ(childSettings(place).value(QStringLiteral("LeftTabs")).toArray().toVariantList(),
              QVariantList{QString::fromStdString(a)})
        << "the tabs were not stored";
    // The copy was cut: nothing under its final name, nothing left of it.
    EXPECT_EQ(namesIn(b), std::set<std::string>{});
    // The deletion put its folder back under its name; the Trash took the
    // items up to the one under way, each with its information file.
    EXPECT_EQ(namesIn(a), (std::set<std::string>{"big", "data.bin", "t3", "t4"}));
    EXPECT_EQ(namesIn(a + "/big").size(), 249u) << "the deletion went on past the removal under way";
    const std::string trash = place + "/data/Trash";
    EXPECT_EQ(namesIn(trash + "/files"), (std::set<std::string>{"t0", "t1", "t2"}));
    EXPECT_EQ(namesIn(trash + "/info"), (std::set<std::string>{"t0.trashinfo", "t1.trashinfo", "t2.trashinfo"}))
        << "an information file whose item never moved";
}

TEST_P(QuitBySignal, DuringTheTeardownChangesNothing)
{
    EXPECT_EXIT(signalDuringTeardown(GetParam().signal, place), ::testing::ExitedWithCode(0), "")
        << "see the child's message above";
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitBySignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

} // namespace
