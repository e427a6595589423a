// The update check: version syntax and order, the version file, the reply's
// head, and the whole check against a server on the loopback address.
#include "AppFixture.h"
#include "BoxAtQuit.h"
#include "NoUpdateServer.h"
#include "app/Commands.h"
#include "app/QuitSignals.h"
#include "app/LateReports.h"
#include "app/extras/UpdateCheck.h"
#include "core/Lang.h"
#include "core/Settings.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "support/EventWait.h"
#include "support/ScopedServices.h"
#include "support/TestLanguage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

using UpdateCheck::Components;

// Answers every request with one canned reply, or never answers.
class FakeServer {
public:
    QByteArray reply; // empty: accept the connection and stay silent
    // Counts accepted connections, not requests, so a client's retry shows up here too.
    int connections = 0;
    // Bytes of all connections are appended and never cleared, so only the start is sure to belong
    // to the first request.
    QByteArray request;

    FakeServer()
    {
        // No port is given, so the system picks a free one, which base() reads back.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, hence the loop until none is
            // left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request += socket->readAll();
                    // A request head can arrive in pieces; the blank line marks its end, and a GET
                    // has no body to wait for.
                    if (request.contains("\r\n\r\n") && !reply.isEmpty()) {
                        socket->write(reply);
                        // Closes only after the bytes written above have gone out, so the reply is
                        // not cut.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

    // Content-Length is taken from the body's bytes, so a truncated reply never comes from here;
    // "Connection: close" matches the disconnect that follows the write.
    static QByteArray http(int status, const QByteArray& body)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    // Declared last and so destroyed first, together with its sockets, while the fields their
    // handlers use still exist.
    QTcpServer server_;
};

// Both settings are cleared on the way in and on the way out, so a version declined in one test
// cannot silence the offer in another. The destructor also points the check back at the closed
// port, which lets a test set its own server without undoing it.
struct Services {
    ScriptedDialogs dialogs;
    RecordedDesktop desktop;
    Services()
    {
        Settings::set(QStringLiteral("UpdateSkipped"), QVariant());
        Settings::set(QStringLiteral("UpdateCheck"), QVariant());
    }
    ~Services()
    {
        Settings::set(QStringLiteral("UpdateSkipped"), QVariant());
        Settings::set(QStringLiteral("UpdateCheck"), QVariant());
        UpdateCheck::setServerForTesting(closedUpdateServer());
    }
};

// The built-in addresses for one scope; afterwards the closed port every test
// process starts with.
struct BuiltInServer {
    // An empty URL selects the built-in addresses.
    BuiltInServer() { UpdateCheck::setServerForTesting(QUrl()); }
    ~BuiltInServer() { UpdateCheck::setServerForTesting(closedUpdateServer()); }
};

// Runs latest() against the server; the value it reports, or "<none>".
QString fetch(FakeServer& server, int waitMs = 3000)
{
    // The callback below writes to this function's locals, so waitMs has to outlast the answer.
    // The test with a silent server passes 9000 for that reason, well above the five seconds the
    // check allows itself.
    UpdateCheck::setServerForTesting(server.base());
    bool called = false;
    QString got;
    UpdateCheck::latest([&](std::optional<QString> v) {
        called = true;
        // The marker makes a missing version a plain string that can stand in a table of expected
        // values.
        got = v.value_or(QStringLiteral("<none>"));
    });
    EXPECT_TRUE(waitForEvents([&] { return called; }, waitMs));
    UpdateCheck::setServerForTesting(closedUpdateServer());
    return got;
}

// Exactly three parts are needed, each a signed 64-bit number: 9223372036854775807 is read, and
// one more gives nothing instead of wrapping round. A sign and leading zeros are accepted, so
// "+2.03.4" is 2, 3, 4, but surrounding spaces are not trimmed.
TEST(UpdateCheck, Components)
{
    const struct {
        const char* text;
        std::optional<Components> want;
    } cases[] = {
        {"1.0.7", Components{1, 0, 7}},
        {"-1.0.0", Components{-1, 0, 0}},
        {"+2.03.4", Components{2, 3, 4}},
        {"9223372036854775807.0.0", Components{9223372036854775807LL, 0, 0}},
        {"9223372036854775808.0.0", std::nullopt},
        {"1.0", std::nullopt},
        {"1.0.7.1", std::nullopt},
        {"1..7", std::nullopt},
        {"1.0.x", std::nullopt},
        {"", std::nullopt},
        {" 1.0.7", std::nullopt},
        {"1.0.7 ", std::nullopt},
        {"1.-.7", std::nullopt},
        {"1.0.٣", std::nullopt}, // a digit outside ASCII
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateCheck::components(QString::fromUtf8(c.text)), c.want) << c.text;
}

// Parts are compared as numbers from left to right, so 1.0.10 is newer than 1.0.9 although it
// sorts before it as text. If either side cannot be read the answer is false, which means no
// offer.
TEST(UpdateCheck, Newer)
{
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.0.10", "1.0.9", true}, {"2.0.0", "1.9.99", true}, {"1.0.97", "1.0.96", true}, {"1.1.0", "1.0.96", true},
        {"1.0.96", "1.0.96", false}, {"1.0.95", "1.0.96", false}, {"1.0.9", "1.0.10", false},
        {"x", "1.0.0", false}, {"1.0.1", "x", false}, {"1.0.0", "-1.0.0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateCheck::newer(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.newer)
            << c.a << " vs " << c.b;
}

// The first line with the exact key and a readable version wins: "mac=abc" is passed over for the
// "mac=1.2.3" after it. Blanks around a line are trimmed but not those after the equals sign, so
// "mac= 1.0.7" gives nothing. Vertical tab, form feed, U+0085 and U+2028 end a line just as a line
// feed does.
TEST(UpdateCheck, Parse)
{
    const struct {
        const char* text;
        const char* key;
        const char* want; // nullptr: nothing
    } cases[] = {
        {"windows=1.0.5\nmac=1.0.7\n", "mac", "1.0.7"},
        {"mac=abc", "mac", nullptr},
        {"mac=abc\nmac=1.2.3", "mac", "1.2.3"},
        {"windows=1.0.5\r\n \tmac=1.0.7\t \r\n", "mac", "1.0.7"},
        {"mac= 1.0.7", "mac", nullptr},
        {"MAC=1.0.7", "mac", nullptr},
        {"# comment\n\n\nlinux=2.0.0\vmac=3.0.0", "mac", "3.0.0"},
        {"a=1\fmac=1.0.1\u0085mac=1.0.2", "mac", "1.0.1"},
        {"x=1\u2028mac=4.5.6\u2029", "mac", "4.5.6"},
        {"macos=1.0.0\nmac=1.0.0.1\n", "mac", nullptr},
        {"linux=1.0.97\n", "linux", "1.0.97"},
        {"", "mac", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> got = UpdateCheck::parse(QString::fromUtf8(c.text), QString::fromLatin1(c.key));
        if (c.want)
            EXPECT_EQ(got, QString::fromLatin1(c.want)) << c.text;
        else
            EXPECT_FALSE(got) << c.text;
    }
}

// A reply cut at the limit keeps its complete lines only: a character split
// by the cut is not an error, and a version split by it is not read.
TEST(UpdateCheck, DecodeHead)
{
    const QByteArray filler = "# " + QByteArray(1990, 'x') + "\n"; // 1993 bytes
    // 13 bytes of version line and 1986 of filler make 1999, so a cut at 2000 keeps only the first
    // of the two bytes of é.
    const QByteArray splitChar = "linux=1.0.97\n" + QByteArray(1986, 'y') + "\xc3\xa9"; // é split at 2000
    const struct {
        QByteArray head;
        bool cut;
        const char* want; // nullptr: nothing
    } cases[] = {
        {splitChar.left(2000), true, "1.0.97"},
        {filler + "linux=", true, nullptr},
        {"# " + QByteArray(1978, 'z') + "\nlinux=1.0.9", true, nullptr}, // "linux=1.0.97" cut short
        {"# " + QByteArray(1978, 'z') + "\nlinux=1.0.9", false, "1.0.9"},
        {"linux=1.0.97\n\xff\n", false, nullptr},
        {"linux=1.0.97\n\xc3", false, nullptr},
        {"linux=1.0.97\xe2\x80\xa8\xc3", true, "1.0.97"},
        {"\xef\xbb\xbflinux=1.0.99\n", false, "1.0.99"},
    };
    // Two rows hold the same bytes and differ only in the flag: with a cut the unfinished
    // "linux=1.0.9" is dropped, without one it is a complete last line. An invalid byte in an
    // uncut reply discards the whole text, even a good version line before it.
    for (const auto& c : cases) {
        const std::optional<QString> text = UpdateCheck::decodeHead(c.head, c.cut);
        // Undecodable text and text without a version both end as no value here, as they do for
        // the caller of latest().
        const std::optional<QString> got = text ? UpdateCheck::parse(*text, QStringLiteral("linux")) : std::nullopt;
        if (c.want)
            EXPECT_EQ(got, QString::fromLatin1(c.want)) << c.head.left(40).toStdString();
        else
            EXPECT_FALSE(got) << c.head.left(40).toStdString();
    }
}

TEST(UpdateCheck, RepliesFromTheServer)
{
    const QByteArray valid = "windows=9.0.0\nlinux=1.2.3\n";
    // The reply has 2502 bytes, with é across byte 2000, so the version is found only if the
    // limited read copes with the split character.
    QByteArray longSplit = "linux=1.0.97\n" + QByteArray(1986, 'y') + "\xc3\xa9" + QByteArray(500, 'w') + "\n";
    const struct {
        QByteArray reply;
        const char* want;
    } cases[] = {
        {FakeServer::http(200, valid), "1.2.3"},
        {FakeServer::http(404, valid), "<none>"},
        {FakeServer::http(500, valid), "<none>"},
        {FakeServer::http(200, longSplit), "1.0.97"},
        {FakeServer::http(200, "linux=1.0.97\n\xff\xfe\n"), "<none>"},
        {FakeServer::http(200, "mac=1.0.97\n"), "<none>"},
        {FakeServer::http(200, ""), "<none>"},
        {"not http at all\r\n\r\n", "<none>"},
    };
    for (const auto& c : cases) {
        // A new server for each case starts the connection count and the recorded request from
        // nothing.
        FakeServer server;
        server.reply = c.reply;
        // The 404 and 500 rows carry a valid body, which shows that the status is checked before
        // the text is believed.
        EXPECT_EQ(fetch(server), QString::fromLatin1(c.want)) << c.reply.left(40).toStdString();
        // Qt's HTTP layer itself reconnects a few times after a reply it cannot read.
        if (c.reply.startsWith("HTTP/")) {
            EXPECT_EQ(server.connections, 1) << c.reply.left(40).toStdString();
        }
        EXPECT_TRUE(server.request.startsWith("GET /tarvelo/version.txt ")) << server.request.toStdString();
        EXPECT_TRUE(server.request.contains("\r\nUser-Agent: Tarvelo\r\n")) << server.request.toStdString();
    }
}

TEST(UpdateCheck, AServerThatNeverAnswersEndsAfterFiveSeconds)
{
    FakeServer server; // accepts and stays silent
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(fetch(server, 9000), QStringLiteral("<none>"));
    // Shows that the check waited for its limit instead of failing at once; the bound sits half a
    // second under five seconds to allow for coarse timers.
    EXPECT_GE(clock.elapsed(), 4500);
    EXPECT_EQ(server.connections, 1);
}

TEST(UpdateCheck, DecisionWithTheSkipStore)
{
    // The download page offered is the built-in one; nothing here connects.
    BuiltInServer builtIn;
    Services s;
    ScopedLanguage english(true);
    // The running version is 1.0.96, so these four are the same, an older, a missing and an
    // unreadable one: no question for any of them.
    UpdateCheck::decide(QStringLiteral("1.0.96"));
    UpdateCheck::decide(QStringLiteral("1.0.95"));
    UpdateCheck::decide(std::nullopt);
    UpdateCheck::decide(QStringLiteral("banana"));
    EXPECT_TRUE(s.dialogs->requests.empty());

    // The first value is the index of the button pressed, in the order of asked.buttons: 0 is
    // "Open", 1 is "Cancel" and -1 is no button. It is queued before decide(), which asks and acts
    // on the answer in one go.
    s.dialogs->answers.push_back({1, false}); // Cancel
    UpdateCheck::decide(QStringLiteral("1.0.97"));
    ASSERT_EQ(s.dialogs->requests.size(), 1u);
    // Refers into the list of requests, which may move its elements when it grows, so it is used
    // only before the next offer.
    const Platform::AlertRequest& asked = s.dialogs->requests[0];
    EXPECT_EQ(asked.message, QStringLiteral("Update"));
    EXPECT_EQ(asked.details,
              QStringLiteral("Tarvelo 1.0.97 is available (you have 1.0.96).\n\nOpen the download page?"));
    EXPECT_EQ(asked.buttons, QStringList({QStringLiteral("Open"), QStringLiteral("Cancel")}));
    EXPECT_EQ(Settings::getString(QStringLiteral("UpdateSkipped")), QStringLiteral("1.0.97"));
    EXPECT_TRUE(s.desktop->opened.empty());

    // The stored version matches, so the list of requests stays at one.
    UpdateCheck::decide(QStringLiteral("1.0.97")); // declined before
    EXPECT_EQ(s.dialogs->requests.size(), 1u);

    // Changes the language in mid-test to see the French wording; the texts are chosen at the time
    // of asking.
    Lang::setForTesting(false);
    s.dialogs->answers.push_back({0, false}); // Open
    UpdateCheck::decide(QStringLiteral("1.1.0"));
    ASSERT_EQ(s.dialogs->requests.size(), 2u);
    EXPECT_EQ(s.dialogs->requests[1].details,
              QStringLiteral("Tarvelo 1.1.0 est disponible (vous avez la 1.0.96).\n\nOuvrir la page de "
                             "téléchargement ?"));
    ASSERT_EQ(s.desktop->opened.size(), 1u);
    EXPECT_EQ(s.desktop->opened[0], UpdateCheck::downloadUrl());
    EXPECT_EQ(s.desktop->opened[0].path(), QStringLiteral("/tarvelo/"));
    EXPECT_EQ(s.desktop->opened[0].scheme(), QStringLiteral("https"));
    // Opening the page leaves the earlier declined version in place: 1.1.0 was accepted, not
    // skipped.
    EXPECT_EQ(Settings::getString(QStringLiteral("UpdateSkipped")), QStringLiteral("1.0.97"));

    // Closed with no button (the quit closes it so): not declined, so it
    // asks again, and only "Cancel" declines.
    s.dialogs->answers.push_back({-1, false});
    UpdateCheck::decide(QStringLiteral("1.1.0"));
    EXPECT_EQ(s.dialogs->requests.size(), 3u);
    EXPECT_EQ(Settings::getString(QStringLiteral("UpdateSkipped")), QStringLiteral("1.0.97"));
    s.dialogs->answers.push_back({1, false});
    UpdateCheck::decide(QStringLiteral("1.1.0"));
    EXPECT_EQ(s.dialogs->requests.size(), 4u);
    EXPECT_EQ(Settings::getString(QStringLiteral("UpdateSkipped")), QStringLiteral("1.1.0"));

    // Once the quit has begun, a newer version is neither asked about nor
    // taken as declined, and nothing is kept for the next start: it asks again.
    Platform::DialogService::holdAlerts(true);
    UpdateCheck::decide(QStringLiteral("1.2.0"));
    // Taken before the hold is lifted, to show that the offer was dropped and not put aside for
    // later.
    const std::vector<Platform::AlertRequest> held = Platform::DialogService::takeHeld();
    Platform::DialogService::holdAlerts(false);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(s.dialogs->requests.size(), 4u);
    EXPECT_EQ(Settings::getString(QStringLiteral("UpdateSkipped")), QStringLiteral("1.1.0"));
}

TEST(UpdateCheck, AtStartup)
{
    Services s;
    FakeServer server;
    server.reply = FakeServer::http(200, "linux=1.0.97\n");
    UpdateCheck::setServerForTesting(server.base());

    Settings::set(QStringLiteral("UpdateCheck"), false);
    UpdateCheck::checkAtStartup();
    // Nothing ends this wait early: the full 500 ms must pass without a connection before the
    // setting is known to hold the check back.
    waitForEvents([] { return false; }, 500);
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(s.dialogs->requests.empty());

    Settings::set(QStringLiteral("UpdateCheck"), true);
    s.dialogs->answers.push_back({1, false});
    UpdateCheck::checkAtStartup();
    EXPECT_TRUE(waitForEvents([&] { return !s.dialogs->requests.empty(); }, 3000));
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(Settings::getString(QStringLiteral("UpdateSkipped")), QStringLiteral("1.0.97"));

    UpdateCheck::checkAtStartup(); // the declined version stays quiet
    // A declined version does not stop the check itself: the server is asked a second time and
    // only the question is left out.
    EXPECT_TRUE(waitForEvents([&] { return server.connections == 2; }, 3000));
    // The count rises when the connection is accepted, before the reply is read, so a wrong second
    // question needs this extra time to appear.
    waitForEvents([] { return false; }, 300);
    EXPECT_EQ(s.dialogs->requests.size(), 1u);
}

TEST(UpdateCheck, BuiltInAddresses)
{
    BuiltInServer builtIn;
    EXPECT_EQ(UpdateCheck::versionUrl().scheme(), QStringLiteral("https"));
    EXPECT_EQ(UpdateCheck::versionUrl().path(), QStringLiteral("/tarvelo/version.txt"));
    EXPECT_FALSE(UpdateCheck::versionUrl().host().isEmpty());
    // Both addresses are compared with each other, so the host can change without touching the
    // test.
    EXPECT_EQ(UpdateCheck::downloadUrl().host(), UpdateCheck::versionUrl().host());
}

// The offer is open, a real box waiting for the user, when the quit begins:
// by the Quit command, or by SIGTERM as a session that ends sends it, whose
// quit closes every window first. Neither is a decline: nothing is stored,
// and the next start offers the version again.
enum class QuitBy { command, signal };

// Opens the offer over a running application, quits in the given way and then starts again in the
// same process. The first half uses a real box, the second the scripted dialogs, so the second
// offer can be answered and counted.
void quitWhileTheOfferIsOpen(QuitBy way)
{
    AppFixture f({"UpdateSkipped"});
    FakeServer server;
    server.reply = FakeServer::http(200, "linux=1.0.97\n");
    // A failed ASSERT returns early, so the clean-up sits in a destructor. Declared after the
    // server, it runs first and turns the check away from an address about to close.
    struct Restore {
        ~Restore()
        {
            UpdateCheck::setServerForTesting(closedUpdateServer());
            Settings::set(QStringLiteral("UpdateSkipped"), QVariant());
        }
    } restore;
    const QString title = Lang::text("Update", "Mise à jour");
    // Has to exist before the signal is sent: by default SIGTERM would end the test process
    // itself.
    QuitSignals quitOnSignal;
    MainController& c = f.start({f.dir("A"), f.dir("B")});

    const BoxAtQuit offer = quitOverABox(
        title,
        [&] {
            // Set only now, after the application has started, so the offer comes from the call
            // below.
            UpdateCheck::setServerForTesting(server.base());
            UpdateCheck::checkAtStartup();
        },
        [&] {
            if (way == QuitBy::command)
                c.commands()->quit();
            else
                ::kill(::getpid(), SIGTERM);
        });
    ASSERT_TRUE(offer.shown) << "the offer never showed";
    EXPECT_EQ(offer.code, 0);
    EXPECT_TRUE(offer.closed) << "the quit left the offer open";
    EXPECT_TRUE(f.app->terminated());
    f.app->applicationWillExit();
    // No value at all, as opposed to an empty one, shows that the quit stored nothing.
    EXPECT_EQ(Settings::getString(QStringLiteral("UpdateSkipped")), std::nullopt);
    EXPECT_TRUE(LateReports::kept().isEmpty());

    // The next start, with the server still offering it, asks again.
    f.app.reset();
    // A real next start would be a new process. Here the hold on alerts left by the quit is lifted
    // by hand, because an offer made under it is dropped.
    Platform::DialogService::holdAlerts(false);
    f.dialogs->answers.push_back({1, false});
    // No check is asked for here, so the offer that follows comes from the start itself.
    f.start({f.root + "/A", f.root + "/B"});
    ASSERT_TRUE(waitForEvents([&] { return !f.dialogs->requests.empty(); }, 20000)) << "the offer did not come again";
    EXPECT_EQ(f.dialogs->requests[0].message, title);
    // This time "Cancel" was really pressed, so the version is stored as declined, unlike after
    // the quit.
    EXPECT_EQ(Settings::getString(QStringLiteral("UpdateSkipped")), QStringLiteral("1.0.97"));
}

TEST(UpdateCheck, AnOfferOpenWhenTheQuitBeginsIsNotDeclined)
{
    // An ASSERT in the helper returns from the helper alone, so the second way is still tried when
    // the first fails; the trace tells which one a message belongs to.
    for (const QuitBy way : {QuitBy::command, QuitBy::signal}) {
        SCOPED_TRACE(way == QuitBy::command ? "the Quit command" : "SIGTERM");
        quitWhileTheOfferIsOpen(way);
    }
}

} // namespace
