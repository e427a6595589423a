// Reveal and open-terminal as other programs see them: byte-exact URIs and
// folders, and a reveal that never waits for the file manager. A private
// session bus holds a stand-in file manager that answers only when told to.
#include "platform/DesktopServices.h"
#include "support/ScopedServices.h"
#include "support/ScopedState.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace {

class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::mutex lock;
    std::vector<QStringList> calls;
    std::vector<QDBusMessage> waiting;
    std::atomic<int> received{0};

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&)
    {
        setDelayedReply(true);
        std::lock_guard guard(lock);
        calls.push_back(uris);
        waiting.push_back(message());
        ++received;
    }
    // Answers the oldest waiting call: success, or an error the caller must treat as "no file manager".
    void answer(bool success)
    {
        std::lock_guard guard(lock);
        if (waiting.empty())
            return;
        const QDBusMessage call = waiting.front();
        waiting.erase(waiting.begin());
        QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("fake-fm"))
            .send(success ? call.createReply() : call.createErrorReply(QDBusError::Failed, QStringLiteral("no")));
    }
};

// Records the folder opened as the fallback instead of opening it.
class RevealRecorder : public Platform::DesktopServices {
public:
    std::vector<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
};

bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

TEST(DesktopServicesReal, RevealSendsByteExactUrisAndNeverWaitsForTheAnswer)
{
    // The bus socket lives in a scratch folder, removed with it.
    ScratchDir busDir;
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--address=unix:path=") + busDir.filePath(QStringLiteral("bus")),
                                                 QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000))
        GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QByteArray address = daemon.readLine().trimmed();
    // Before the first use of the session bus in this process.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);

    QThread serviceThread;
    serviceThread.start();
    FakeFileManager fake;
    fake.moveToThread(&serviceThread);
    // Also after a failed ASSERT: a thread still running at its end aborts the run.
    const auto stop = qScopeGuard([&] {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
        serviceThread.quit();
        serviceThread.wait();
        daemon.kill();
        daemon.waitForFinished();
    });
    QDBusConnection serviceBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake-fm"));
    ASSERT_TRUE(serviceBus.isConnected());
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                          QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    ScopedService<Platform::DesktopServices, RevealRecorder> scoped;
    RevealRecorder& recorder = *scoped;

    const std::string first = "/tmp/caf\xFF \xC3\xA9/a%b.txt";
    const std::string second = "/tmp/caf\xEF\xBF\xBD/plain-name_1.txt";
    recorder.reveal({first, second});
    // The file manager has not answered yet, and reveal has already returned.
    ASSERT_TRUE(waitUntil([&] { return fake.received.load() == 1; }));
    EXPECT_TRUE(recorder.opened.empty()) << "no fallback while the file manager is busy";
    {
        std::lock_guard guard(fake.lock);
        EXPECT_EQ(fake.calls[0], (QStringList{QStringLiteral("file:///tmp/caf%FF%20%C3%A9/a%25b.txt"),
                                              QStringLiteral("file:///tmp/caf%EF%BF%BD/plain-name_1.txt")}));
    }
    QMetaObject::invokeMethod(&fake, [&] { fake.answer(true); }, Qt::BlockingQueuedConnection);

    // A second reveal refused by the file manager opens its folder, byte-exact.
    // Answers come in order, so once it is handled the first answer was too.
    recorder.reveal({"/srv/d\xFF/x"});
    ASSERT_TRUE(waitUntil([&] { return fake.received.load() == 2; }));
    QMetaObject::invokeMethod(&fake, [&] { fake.answer(false); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return !recorder.opened.empty(); }));
    ASSERT_EQ(recorder.opened.size(), 1u) << "the answered reveal opened nothing";
    EXPECT_EQ(recorder.opened[0].toEncoded(), QByteArray("file:///srv/d%FF"));
    serviceBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
}

TEST(DesktopServicesReal, TerminalStartsInTheExactFolder)
{
    ScratchDir dir;
    const std::string folder = dir.path().toStdString() + "/caf\xFF \xC3\xA9";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    const std::string out = dir.path().toStdString() + "/where";
    const std::string script = dir.path().toStdString() + "/terminal";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\n/bin/pwd -P > '" << out << ".tmp' && mv '" << out << ".tmp' '" << out << "'\n";
    }
    ASSERT_EQ(0, ::chmod(script.c_str(), 0755));
    {
        ScopedEnv terminal("TERMINAL", script);
        Platform::DesktopServices().openTerminal(folder);
    }
    ASSERT_TRUE(waitUntil([&] { return std::ifstream(out).good(); }));
    std::stringstream where;
    where << std::ifstream(out).rdbuf();
    EXPECT_EQ(where.str(), folder + "\n");
}

// Opening goes through GIO, which starts the chosen application itself: when
// it cannot (here a terminal program with no terminal to run in), the cause
// comes back in the system's words instead of vanishing.
TEST(DesktopServicesReal, OpenFileSaysWhyTheApplicationDidNotStart)
{
    ScratchDir dir;
    const std::string root = dir.path().toStdString();
    // The default for text, through a private data and configuration folder.
    std::filesystem::create_directories(root + "/data/applications");
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/bin");
    std::ofstream(root + "/data/applications/tarvelo-terminal-editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Terminal editor\nExec=/bin/cat %f\nTerminal=true\n"
           "MimeType=text/plain;\n";
    std::ofstream(root + "/config/mimeapps.list") << "[Default Applications]\ntext/plain=tarvelo-terminal-editor.desktop\n";
    ScopedEnv data("XDG_DATA_HOME", root + "/data");
    ScopedEnv config("XDG_CONFIG_HOME", root + "/config");
    ScopedEnv path("PATH", root + "/bin"); // no terminal program to be found
    const std::string notes = root + "/notes.txt";
    std::ofstream(notes) << "some notes\n";

    std::optional<OpenWith::Outcome> outcome;
    Platform::DesktopServices().openFile(notes, [&](const OpenWith::Outcome& o) { outcome = o; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->kind, OpenWith::Outcome::Kind::failed);
    EXPECT_FALSE(outcome->reason.isEmpty());
}

#include "DesktopServicesTest.moc"
