/*
 * Exercises the handover of folder arguments from a second start to the instance already listening
 * on a local socket, from the byte format up to the real executable. A client sends its encoded
 * folders; the server decodes them, answers with one byte, 'K' or 'R', and passes accepted folders
 * to onFolders. The servers live on the test's thread and need its event loop, so clients run on
 * another thread, in a forked child or in a separate process while spinUntil waits. Each socket
 * lies in a temporary folder, apart from any instance the user has running.
 */
#include "support/EventWait.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <csignal>
#include <fcntl.h>
#include <QFile>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Waits on the thread that owns the server, through waitForEvents, so the server can go on serving
// meanwhile. A plain blocking wait here would leave the client without its answer.
template <class Pred>
bool spinUntil(Pred done, int ms = 5000)
{
    return waitForEvents(done, ms);
}

// Sends raw bytes as a peer would, in two parts, and returns the one-byte
// answer ('\0' when the server hung up without one). Blocking, so it runs on a
// thread of its own while the test's thread serves.
char rawExchange(const QByteArray& path, const QByteArray& first, const QByteArray& rest)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed first, so the path copied in without its terminator is still followed by a zero byte.
    // The path has to be shorter than sun_path.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    char reply = 0;
    // MSG_NOSIGNAL matters for refused messages: the server may answer and hang up before it has
    // taken all bytes, and a SIGPIPE would then end the whole test process.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ::send(fd, first.constData(), size_t(first.size()), MSG_NOSIGNAL);
        if (!rest.isEmpty()) {
            // The first part alone must not be answered yet.
            pollfd p{fd, POLLIN, 0};
            // Zero means 300 ms passed with neither an answer nor a hang-up. Otherwise the rest is
            // not sent, and the early answer read below fails the caller's comparison with 'K'.
            if (::poll(&p, 1, 300) == 0)
                ::send(fd, rest.constData(), size_t(rest.size()), MSG_NOSIGNAL);
        }
        if (::recv(fd, &reply, 1, 0) != 1)
            reply = 0;
    }
    ::close(fd);
    return reply;
}

// Standard error of this process, kept in a file while it lives.
struct CapturedStderr {
    QTemporaryDir dir;
    QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
    // Initialised before the constructor body runs, so it still refers to the real standard error
    // when descriptor 2 is redirected.
    int saved = ::dup(2);
    CapturedStderr()
    {
        // Text buffered before the capture belongs to the real standard error, so it has to leave
        // the buffer before the switch.
        std::fflush(stderr);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Ends the capture: the buffer is flushed into the file, descriptor 2 is put back, and only
    // then is the file read. Anything printed afterwards goes to the real standard error.
    QByteArray text()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        QFile file(QString::fromLocal8Bit(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    ~CapturedStderr()
    {
        ::dup2(saved, 2);
        ::close(saved);
    }
};

// Creates f00, f01 and so on, returned in that order, so a test can compare against the leading
// part of the list; a count of 17 ends with f16.
std::vector<std::string> makeFolders(const QTemporaryDir& tmp, int count)
{
    std::vector<std::string> folders;
    for (int i = 0; i < count; ++i) {
        const QString name = tmp.filePath(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')));
        QDir().mkpath(name);
        folders.push_back(QFile::encodeName(name).toStdString());
    }
    return folders;
}

} // namespace

TEST(SingleInstance, MessagesRoundTripAndMalformedOnesAreRejected)
{
    // Covers a space, bytes that are not valid UTF-8 and an empty string: paths have to travel as
    // raw bytes, with no text conversion on the way.
    const std::vector<std::string> folders{"/a", "/b c", std::string("/n\xff\xfe", 4), ""};
    const QByteArray message = SingleInstance::encode(folders);
    EXPECT_EQ(SingleInstance::decode(message), folders);
    // An empty list is a valid message and decodes to an empty vector, which is different from the
    // false result of a rejected one.
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode({})), std::vector<std::string>{});

    // encode does not enforce the folder limit, which is what lets the test build a message that
    // decode has to turn down.
    const QByteArray tooMany = SingleInstance::encode(std::vector<std::string>(SingleInstance::maxFolders + 1, "/x"));
    // The explicit length of 4 keeps the zero byte and the 'b' after it; without it the string
    // would end at "/a".
    QByteArray withNul = SingleInstance::encode({std::string("/a\0b", 4)});
    struct Case {
        const char* name;
        QByteArray bytes;
    } bad[] = {
        {"empty", QByteArray()},
        {"wrong magic", QByteArray("HELLO\n") + message.mid(15)},
        {"truncated", message.left(message.size() - 1)},
        {"trailing bytes", message + "x"},
        {"too many folders", tooMany},
        {"length beyond the message", SingleInstance::encode({"/abc"}).replace(18, 4, QByteArray("\x00\x00\x10\x00", 4))},
        {"NUL inside a path", withNul},
        {"too large", message + QByteArray(SingleInstance::maxMessage, 'x')},
    };
    for (const Case& c : bad)
        EXPECT_FALSE(SingleInstance::decode(c.bytes)) << c.name;
}

TEST(SingleInstance, ASecondStartHandsItsCheckedFoldersToTheFirst)
{
    // Follows one handover from end to end: four names are sent, the handover is accepted, and
    // only the existing absolute folder reaches onFolders.
    QTemporaryDir tmp;
    const QString socket = tmp.filePath(QStringLiteral("s"));
    const std::string real = tmp.path().toStdString();
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    std::vector<std::vector<std::string>> received;
    first.onFolders = [&](const std::vector<std::string>& f) { received.push_back(f); };

    // The client blocks, so it runs on its own thread while this one serves.
    std::atomic<int> result{-1};
    std::thread client([&] {
        SingleInstance second(socket);
        // A relative name, a file and a missing folder do not survive the receiver's check.
        result = second.handOver({real, "relative", real + "/missing", "/etc/passwd"}) == SingleInstance::HandOver::accepted;
    });
    // -1 stands for "no result yet"; the client thread stores 1 for accepted and 0 for any other
    // outcome.
    ASSERT_TRUE(spinUntil([&] { return result.load() != -1; }));
    client.join();
    EXPECT_EQ(result.load(), 1);
    // Waited for separately, so the test does not depend on whether the client's answer or the
    // callback comes first.
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), std::vector<std::string>{real});

    // A second listener on a live socket steps back instead of stealing it.
    SingleInstance third(socket);
    EXPECT_FALSE(third.listen());
}

TEST(SingleInstance, NoRunningInstanceMeansNoHandOverAndAStaleSocketIsReplaced)
{
    QTemporaryDir tmp;
    const QString socket = tmp.filePath(QStringLiteral("s"));
    SingleInstance lone(socket);
    EXPECT_EQ(lone.handOver({"/"}, 500), SingleInstance::HandOver::noInstance);

    // A socket file left behind by a dead instance.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = socket.toLocal8Bit();
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // bind creates the socket file, and closing the descriptor does not remove it. As nothing
    // listens on it, a connection is refused, which is how a dead instance's file differs from a
    // live one.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    SingleInstance fresh(socket);
    // Binding to a path that exists fails, so listen succeeds here only if the leftover file is
    // removed first.
    EXPECT_TRUE(fresh.listen());
    EXPECT_TRUE(fresh.isListening());
}

TEST(SingleInstance, APeerOfAnotherUserIsNotHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the peer under another user id (CI runs as root)";
    // QTemporaryDir makes its folder accessible to the owner alone, so it is opened up below;
    // otherwise the other user could not even reach the socket.
    QTemporaryDir tmp;
    ::chmod(tmp.path().toLocal8Bit().constData(), 0755);
    const QString socket = tmp.filePath(QStringLiteral("s"));
    SingleInstance server(socket);
    ASSERT_TRUE(server.listen());
    ::chmod(socket.toLocal8Bit().constData(), 0777); // reachable, so only the uid check stands
    int heard = 0;
    server.onFolders = [&](const std::vector<std::string>&) { ++heard; };

    const QByteArray message = SingleInstance::encode({"/"});
    const QByteArray path = socket.toLocal8Bit();
    // The child reports through a pipe: the application may reap children itself.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Reports one letter and leaves through _exit, so the child runs none of the test
        // program's cleanup. 'u' means the user could not be changed, 'c' no connection, 'n' no
        // acknowledgement and 'K' an acknowledgement. Only 'n' passes, so a failed setup is not
        // taken for a refusal.
        auto finish = [&](char code) {
            [[maybe_unused]] auto n = ::write(report[1], &code, 1);
            ::_exit(0);
        };
        // The group ids go first, because once the user id is no longer root the process may not
        // change them.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            finish('u');
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            finish('c');
        // The server may hang up before the message is written: that refusal is
        // the expected outcome too, so a failed write must not kill the child.
        ::signal(SIGPIPE, SIG_IGN);
        if (::write(fd, message.constData(), size_t(message.size())) != message.size())
            finish('n');
        char reply = 0;
        // The server must hang up without the acknowledgement.
        finish(::read(fd, &reply, 1) == 1 && reply == 'K' ? 'K' : 'n');
    }
    ::close(report[1]);
    char code = 0;
    // poll returns at once, so the event loop keeps turning between checks and the server can deal
    // with the child's connection.
    ASSERT_TRUE(spinUntil([&] {
        pollfd p{report[0], POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && ::read(report[0], &code, 1) == 1;
    }));
    ::close(report[0]);
    EXPECT_EQ(code, 'n');
    // Gives a callback that is still queued the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 0);
}

TEST(SingleInstance, EveryMessageIsAnsweredAndAPartOfOneWaitsForTheRest)
{
    QTemporaryDir tmp;
    const QString socket = tmp.filePath(QStringLiteral("s"));
    SingleInstance server(socket);
    ASSERT_TRUE(server.listen());
    int heard = 0;
    server.onFolders = [&](const std::vector<std::string>&) { ++heard; };

    const QByteArray good = SingleInstance::encode({"/"});
    const QByteArray tooMany = SingleInstance::encode(std::vector<std::string>(SingleInstance::maxFolders + 1, "/x"));
    QByteArray hugeLength = SingleInstance::encode({"/abc"});
    hugeLength.replace(19, 4, QByteArray("\x7f\xff\xff\xff", 4));
    // The answer column holds the byte the peer must receive: 'K' for a message that is taken, 'R'
    // for one that is refused. A non-empty rest is sent only after the first part has stayed
    // unanswered for a while.
    const struct {
        const char* name;
        QByteArray first, rest;
        char answer;
    } cases[] = {
        {"whole message", good, {}, 'K'},
        {"message in two parts", good.left(17), good.mid(17), 'K'},
        {"magic in two parts", good.left(5), good.mid(5), 'K'},
        {"more folders than accepted", tooMany, {}, 'R'},
        {"a length no message can hold", hugeLength, {}, 'R'},
        {"wrong magic", QByteArray("HELLO, WORLD\n"), {}, 'R'},
        {"trailing bytes", good + "x", {}, 'R'},
        {"too large", good + QByteArray(SingleInstance::maxMessage, 'x'), {}, 'R'},
    };
    int accepted = 0;
    for (const auto& c : cases) {
        // An int, so that -1 can mean "still waiting" apart from the 0 that rawExchange returns
        // when no answer came.
        std::atomic<int> reply{-1};
        std::thread peer([&] { reply = rawExchange(QFile::encodeName(socket), c.first, c.rest); });
        // Well before the server's own limit for an unfinished message.
        EXPECT_TRUE(spinUntil([&] { return reply.load() != -1; }, 4000)) << c.name;
        peer.join();
        EXPECT_EQ(char(reply.load()), c.answer) << c.name;
        // Counts the expected acceptances, three in this table, which the number of onFolders
        // calls has to reach at the end.
        accepted += c.answer == 'K';
    }
    ASSERT_TRUE(spinUntil([&] { return heard == accepted; }));
}

TEST(SingleInstance, SeventeenFoldersHandOverTheFirstSixteenAndSaySo)
{
    QTemporaryDir tmp;
    const QString socket = tmp.filePath(QStringLiteral("s"));
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    std::vector<std::vector<std::string>> received;
    first.onFolders = [&](const std::vector<std::string>& f) { received.push_back(f); };
    const std::vector<std::string> folders = makeFolders(tmp, 17);

    // Starts before the client thread and is read after the join, so whatever handOver prints
    // falls inside the capture.
    CapturedStderr err;
    std::atomic<int> result{-1};
    std::thread client([&] { result = int(SingleInstance(socket).handOver(folders)); });
    ASSERT_TRUE(spinUntil([&] { return result.load() != -1; }));
    client.join();
    const QByteArray said = err.text();
    EXPECT_EQ(result.load(), int(SingleInstance::HandOver::accepted));
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), std::vector<std::string>(folders.begin(), folders.begin() + 16));
    EXPECT_TRUE(said.contains("17 folders") && said.contains("first 16")) << said.toStdString();

    // Folders whose names together outgrow one message: as many as fit go.
    std::vector<std::string> long3(3, "/" + std::string(30000, 'a'));
    // Each path has 30001 bytes: two make 60002 and fit, three make 90003 and do not.
    EXPECT_EQ(SingleInstance::fitting(long3), 2u);
    // A single path as long as the whole message limit leaves no room for the rest of the format,
    // so not even one fits.
    EXPECT_EQ(SingleInstance::fitting({std::string(SingleInstance::maxMessage, 'a')}), 0u);
}

namespace {

// The real program started a second time, in a private environment whose
// runtime folder holds the test's socket.
struct SecondStart {
    // The order of these members matters: runtime is built from home, and socket from runtime.
    QTemporaryDir home;
    QString runtime = home.filePath(QStringLiteral("run"));
    QString socket = runtime + QStringLiteral("/tarvelo.socket");
    QProcess process;
    SecondStart()
    {
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        // Starts from the test's own environment and replaces the folders for settings, cache and
        // runtime files, so the program leaves the user's alone. The offscreen platform lets it
        // run without a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
    }
    // True when the program ended by itself (a window would keep it running).
    bool run(const std::vector<std::string>& folders)
    {
        QStringList args;
        for (const std::string& f : folders)
            args << QFile::decodeName(QByteArray::fromStdString(f));
        process.start(QStringLiteral(TARVELO_EXECUTABLE), args);
        // The server the program talks to lives on this thread, so waiting has to keep the event
        // loop running; QProcess::waitForFinished alone would hold back the answer.
        const bool ended = spinUntil([&] { return process.state() == QProcess::NotRunning; }, 30000);
        if (!ended) {
            // Ends and reaps a program that is still running, so the QProcess is not destroyed
            // with a live child.
            process.kill();
            process.waitForFinished();
        }
        return ended;
    }
};

} // namespace

TEST(SingleInstance, ASecondStartWithSeventeenFoldersHandsOverToTheRunningInstance)
{
    SecondStart start;
    // Has to listen before the program starts; with nobody on the socket there would be no
    // instance to hand over to.
    SingleInstance running(start.socket);
    ASSERT_TRUE(running.listen());
    std::vector<std::vector<std::string>> received;
    running.onFolders = [&](const std::vector<std::string>& f) { received.push_back(f); };
    const std::vector<std::string> folders = makeFolders(start.home, 17);

    ASSERT_TRUE(start.run(folders)) << "the second start opened a window of its own";
    // A successful handover ends with code 0 even though the 17th folder was dropped; the notice
    // on standard error is the only sign of it.
    EXPECT_EQ(start.process.exitCode(), 0);
    EXPECT_TRUE(start.process.readAllStandardError().contains("first 16"));
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), std::vector<std::string>(folders.begin(), folders.begin() + 16));
}

TEST(SingleInstance, ARefusedHandOverNeverStartsASecondWindow)
{
    SecondStart start;
    // An instance that answers, but no.
    QLocalServer refusing;
    // A bare QLocalServer takes the instance's place on the same path, so the test decides the
    // answer instead of the SingleInstance code.
    ASSERT_TRUE(refusing.listen(start.socket));
    QObject::connect(&refusing, &QLocalServer::newConnection, [&] {
        // One newConnection signal may stand for several waiting peers, so the queue is emptied
        // each time.
        while (QLocalSocket* peer = refusing.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] {
                peer->readAll();
                peer->write("R", 1);
                peer->flush();
            });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    ASSERT_TRUE(start.run({QFile::encodeName(start.home.path()).toStdString()}))
        << "the refused start opened a window of its own";
    // A refusal has to end the program with code 1 and a message, not fall back to opening a
    // window.
    EXPECT_EQ(start.process.exitCode(), 1);
    EXPECT_TRUE(start.process.readAllStandardError().contains("refused"));
}

TEST(SingleInstance, APeerThatReadsAndNeverAnswersEndsTheSecondStart)
{
    SecondStart start;
    // Something of ours listens and reads, but never answers.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(start.socket));
    std::vector<QLocalSocket*> peers;
    QObject::connect(&silent, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* peer = silent.nextPendingConnection()) {
            peers.push_back(peer);
            // Reading the bytes lets the client finish sending, so what it is left waiting for is
            // the answer.
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] { peer->readAll(); });
        }
    });
    // The program has to give up by itself within the 30 seconds run() allows; after that it is
    // killed and run() returns false.
    ASSERT_TRUE(start.run({QFile::encodeName(start.home.path()).toStdString()}))
        << "the second start kept running after its peer went silent";
    EXPECT_NE(start.process.exitCode(), 0);
    EXPECT_TRUE(start.process.readAllStandardError().contains("did not answer"));
}
