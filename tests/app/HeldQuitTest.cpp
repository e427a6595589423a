// A copy or a move held in the kernel part way through a file, as a write to a
// mount whose server stopped answering is, when the user quits and answers
// "Quit" to the question about running transfers. The quit must not wait for
// the held worker: once the event loop has ended and the settings are on disk,
// the deadline ends the process with the loop's code. Each run is a child
// process of its own (a death test), which the parent looks at afterwards.
#include "AppFixture.h"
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

} // namespace
