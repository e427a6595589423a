// A copy or a move held in the kernel part way through a file, as a write to a
// mount whose server stopped answering is, when the user quits and answers
// "Quit" to the question about running transfers. The quit must not wait for
// the held worker: once the event loop has ended and the settings are on disk,
// the deadline ends the process with the loop's code. Each run is a child
// process of its own (a death test), which the parent looks at afterwards.
#include "AppFixture.h"
#include "support/BindfsMount.h"
#include "app/Commands.h"
#include "app/QuitDeadline.h"
#include "app/SingleInstance.h"
#include "transfer/FileCopier.h"
#include "transfer/FileOps.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Where the child works, handed over in its environment.
constexpr char kPlaceVariable[] = "TARVELO_TEST_HELD_QUIT";
const size_t kFileSize = 3 * FileCopier::kBlockSize;

[[noreturn]] void childFails(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(90);
}

// The child: a window on src and dst, a transfer of src/data.bin whose data
// copy is held at its second block for good, the Quit command, then what the
// program does once its event loop has returned. Before the held teardown a
// later start already runs its own window.
void quitWhileHeld(JobKind kind, const std::string& place)
{
    const std::string src = place + "/src", dst = place + "/dst";
    ::mkdir(src.c_str(), 0755);
    ::mkdir(dst.c_str(), 0755);
    std::ofstream(src + "/data.bin", std::ios::binary) << std::string(kFileSize, 'd');

    // Such a mount makes no unnamed files and no clones, so the copy goes to a
    // part file; a move goes through a copy, as onto another volume. The second
    // block's write never returns, and nothing can cancel it.
    static int never[2];
    if (::pipe(never) != 0)
        childFails("no pipe");
    static std::atomic<bool> held{false};
    FileOps::setHook([](FileOps::Call call, const std::string&, int64_t block) {
        switch (call) {
        case FileOps::Call::clone:
        case FileOps::Call::openUnnamed:
            return EOPNOTSUPP;
        case FileOps::Call::rename:
            return EXDEV;
        case FileOps::Call::copyRange:
        case FileOps::Call::write:
            if (block == 1) {
                held = true;
                char byte;
                for (;;)
                    (void)::read(never[0], &byte, 1);
            }
            return 0;
        default:
            return 0;
        }
    });

    AppFixture f;
    const QString socket = QString::fromStdString(place + "/tarvelo.socket");
    SingleInstance instance(socket);
    if (!instance.listen())
        childFails("no single-instance socket");
    f.app = std::make_unique<AppDelegate>(std::vector<std::string>{src, dst}, &instance);
    f.app->applicationDidFinishLaunching();
    MainController& c = *f.app->controller();
    if (!settled(c))
        childFails("the window never showed its folders");
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    selectNames(left, {"data.bin"});
    c.transfer(kind, left);
    if (!waitForEvents([] { return held.load(); }, 30000))
        childFails("the transfer never reached its second block");

    // A quit still there this long after the command waits on the held worker.
    std::thread([] {
        std::this_thread::sleep_for(QuitDeadline::kGrace + std::chrono::seconds(8));
        std::fprintf(stderr, "the quit was still waiting on the held transfer\n");
        std::fflush(stderr);
        std::_Exit(99);
    }).detach();
    f.dialogs->answers.push_back({0, false});
    c.commands()->quit();
    if (f.dialogs->requests.size() != 1)
        childFails("the quit did not ask about the running transfer");
    const int code = QApplication::exec();
    f.app->applicationWillExit();
    if (SingleInstance(socket).handOver({src}) != SingleInstance::HandOver::noInstance)
        childFails("a later start still hands over to the instance that is going");
    QuitDeadline::armOnceSettingsWritten(code);
    f.app.reset(); // joins the worker, which the kernel holds
    childFails("the teardown did not wait for the worker: nothing was held");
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

void expectQuitEndsWhileHeld(JobKind kind)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the top: it finds its place in its
    // environment and makes nothing here.
    std::string place = qgetenv(kPlaceVariable).toStdString();
    const std::optional<QByteArray> oldTemp
        = qEnvironmentVariableIsSet("TMPDIR") ? std::optional<QByteArray>(qgetenv("TMPDIR")) : std::nullopt;
    if (place.empty()) {
        std::string pattern = QDir::tempPath().toStdString() + "/tarvelo-held-quit-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        place = pattern;
        ::mkdir((place + "/tmp").c_str(), 0700);
        qputenv(kPlaceVariable, QByteArray::fromStdString(place));
        // What the child leaves when the deadline ends it stays inside the place.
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

    EXPECT_EXIT(quitWhileHeld(kind, place), ::testing::ExitedWithCode(0), "");

    // The source stays whole; nothing partial carries the final name, only the part file.
    struct stat st {};
    EXPECT_EQ(::stat((place + "/src/data.bin").c_str(), &st), 0);
    EXPECT_EQ(size_t(st.st_size), kFileSize);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(place + "/dst"))
        left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().ends_with(".tarvelo-part")) << left.front();
    // The tabs stored at quit reached the disk before the deadline could end the process.
    EXPECT_EQ(childSettings(place).value(QStringLiteral("LeftTabs")).toArray().toVariantList(),
              QVariantList{QString::fromStdString(place + "/src")});
}

TEST(HeldQuit, ACopyHeldByAMountThatStoppedAnsweringDoesNotHoldTheQuit)
{
    expectQuitEndsWhileHeld(JobKind::copy);
}

TEST(HeldQuit, AMoveHeldByAMountThatStoppedAnsweringDoesNotHoldTheQuitAndItsSourceStays)
{
    expectQuitEndsWhileHeld(JobKind::move);
}

// The pipes between the parent and the child of the settings test, named in
// the child's environment: the child says it is ready, the parent that the
// mount has stopped, the child that the deadline is armed.
constexpr char kPipesVariable[] = "TARVELO_TEST_HELD_SETTINGS_PIPES";

// The child: a window whose settings file lies on the mount, the Quit command
// once the parent has stopped the mount, then what the program does as its
// event loop returns. The deadline must be armed although nothing of the
// settings can reach the file: it ends the process.
void quitWithSettingsHeld(const std::string& place, int ready, int stopped, int armed)
{
    Settings::useStore(QString::fromStdString(place + "/mount/tarvelo.json"));
    AppFixture f;
    const std::string src = f.dir("src");
    f.app = std::make_unique<AppDelegate>(std::vector<std::string>{src}, nullptr);
    f.app->applicationDidFinishLaunching();
    MainController& c = *f.app->controller();
    if (!settled(c))
        childFails("the window never showed its folder");
    Settings::waitUntilWritten();
    char byte = 1;
    if (::write(ready, &byte, 1) != 1 || ::read(stopped, &byte, 1) != 1)
        childFails("the parent did not stop the mount");
    c.commands()->quit();
    const int code = QApplication::exec();
    f.app->applicationWillExit();
    QuitDeadline::armOnceSettingsWritten(code);
    if (::write(armed, &byte, 1) != 1)
        childFails("the parent is gone");
    // What the teardown would wait on; the deadline ends the process.
    for (;;)
        (void)::read(stopped, &byte, 1);
}

// True when a byte came on `fd` within `limit`.
bool byteWithin(int fd, std::chrono::milliseconds limit)
{
    pollfd waiting{fd, POLLIN, 0};
    char byte;
    return ::poll(&waiting, 1, int(limit.count())) == 1 && ::read(fd, &byte, 1) == 1;
}

// A settings folder on a mount whose server stopped answering: the quit waits
// for the settings a bounded time, then ends all the same. The file is never
// left half written: once the server answers again it holds a whole settings
// object.
TEST(HeldQuit, SettingsOnAMountThatStoppedAnsweringDoNotHoldTheQuitAndTheFileStaysWhole)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the top: it finds its place and its
    // pipes in its environment and makes nothing here.
    const QByteArray handed = qgetenv(kPipesVariable);
    std::string place = qgetenv(kPlaceVariable).toStdString();
    int ready[2] = {-1, -1}, stopped[2] = {-1, -1}, armed[2] = {-1, -1};
    std::optional<ScratchDir> tmp;
    std::optional<BindfsMount> mount;
    bool stoppedMount = false, armedInTime = false;
    std::thread parent;
    if (handed.isEmpty()) {
        tmp.emplace();
        place = tmp->path().toStdString();
        mount.emplace(place + "/under", place + "/mount");
        if (!mount->mounted())
            GTEST_SKIP() << mount->skipReason();
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(stopped), 0);
        ASSERT_EQ(::pipe(armed), 0);
        qputenv(kPlaceVariable, QByteArray::fromStdString(place));
        qputenv(kPipesVariable, QByteArray::number(ready[1]) + ',' + QByteArray::number(stopped[0]) + ','
                                    + QByteArray::number(armed[1]));
        parent = std::thread([&] {
            if (byteWithin(ready[0], std::chrono::seconds(60))) {
                stoppedMount = mount->stop();
                char byte = 1;
                (void)::write(stopped[1], &byte, 1);
                // The settings wait, and a margin for a loaded machine.
                armedInTime = byteWithin(armed[0], QuitDeadline::kSettingsWait + std::chrono::seconds(8));
            }
            // The child ends only once the writes it left in the kernel return.
            mount->resume();
        });
    } else {
        const QList<QByteArray> fds = handed.split(',');
        ready[1] = fds.value(0).toInt();
        stopped[0] = fds.value(1).toInt();
        armed[1] = fds.value(2).toInt();
    }
    EXPECT_EXIT(quitWithSettingsHeld(place, ready[1], stopped[0], armed[1]), ::testing::ExitedWithCode(0), "");
    if (parent.joinable())
        parent.join();
    qunsetenv(kPlaceVariable);
    qunsetenv(kPipesVariable);
    for (int fd : {ready[0], ready[1], stopped[0], stopped[1], armed[0], armed[1]})
        ::close(fd);
    EXPECT_TRUE(stoppedMount);
    EXPECT_TRUE(armedInTime) << "the quit waited on the settings of a mount that stopped answering";
    QFile file(QString::fromStdString(place + "/under/tarvelo.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument read = QJsonDocument::fromJson(file.readAll(), &error);
    // Written before the stop, or after it when the writer got there before
    // the deadline: whole either way.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << "the settings file is not whole";
    EXPECT_TRUE(read.isObject());
}

} // namespace
