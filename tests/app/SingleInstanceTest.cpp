#include "support/EventWait.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

template <class Pred>
bool spinUntil(Pred done, int ms = 5000)
{
    return waitForEvents(done, ms);
}

} // namespace

TEST(SingleInstance, MessagesRoundTripAndMalformedOnesAreRejected)
{
    const std::vector<std::string> folders{"/a", "/b c", std::string("/n\xff\xfe", 4), ""};
    const QByteArray message = SingleInstance::encode(folders);
    EXPECT_EQ(SingleInstance::decode(message), folders);
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode({})), std::vector<std::string>{});

    const QByteArray tooMany = SingleInstance::encode(std::vector<std::string>(SingleInstance::maxFolders + 1, "/x"));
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
        result = second.handOver({real, "relative", real + "/missing", "/etc/passwd"}) ? 1 : 0;
    });
    ASSERT_TRUE(spinUntil([&] { return result.load() != -1; }));
    client.join();
    EXPECT_EQ(result.load(), 1);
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
    EXPECT_FALSE(lone.handOver({"/"}, 500));

    // A socket file left behind by a dead instance.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = socket.toLocal8Bit();
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    SingleInstance fresh(socket);
    EXPECT_TRUE(fresh.listen());
    EXPECT_TRUE(fresh.isListening());
}

TEST(SingleInstance, APeerOfAnotherUserIsNotHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the peer under another user id (CI runs as root)";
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
        auto finish = [&](char code) {
            [[maybe_unused]] auto n = ::write(report[1], &code, 1);
            ::_exit(0);
        };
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
    ASSERT_TRUE(spinUntil([&] {
        pollfd p{report[0], POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && ::read(report[0], &code, 1) == 1;
    }));
    ::close(report[0]);
    EXPECT_EQ(code, 'n');
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 0);
}
