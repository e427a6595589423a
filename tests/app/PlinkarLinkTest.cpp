/*
 * Checks the player link, its HTTP reply reader and the two widgets that show its texts, mostly
 * with real sockets on the loopback address. A fake server writes its port into the PlinkarPort
 * setting, the link reads that setting when it makes a request, and the test then looks at the
 * link's state or passes the link to a TitleStrip. The setting is shared by the whole process, so
 * the server created last, or the last explicit write, decides where a link connects. Replies
 * arrive through the Qt event loop, so the tests wait with waitForEvents before they check
 * results.
 */
#include "app/extras/HttpReply.h"
#include "app/extras/PlinkarLink.h"
#include "app/extras/ScrollingLabel.h"
#include "app/extras/TitleStrip.h"
#include "core/Settings.h"
#include "support/EventWait.h"
#include "support/TestLanguage.h"

#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A stand-in player on the loopback address: answers every request with `body`
// (or never answers when `silent`), and records the request lines it got.
class FakePlayer {
public:
    FakePlayer()
    {
        // Port 0 lets the system choose a free port, so several players can exist at once. The
        // real number is known only after listen(), which is why the setting is written at the end
        // of the constructor.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // Each connection has its own buffer, shared with the lambda so that it lives as
                // long as the connection does. A request may arrive in several pieces, and nothing
                // is recorded until the blank line that ends its headers is there.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Only the request line is kept, for example "GET /api/player HTTP/1.1". It is
                    // recorded before the silent check, so a test can wait for the request even
                    // when no answer will follow.
                    requests << buffer->left(buffer->indexOf("\r\n"));
                    buffer->clear();
                    if (silent)
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n");
                    // Without a Content-Length the client can learn where the body ends only from
                    // the closing of the connection, so hideLength tests the size limit where no
                    // length is announced.
                    if (!hideLength)
                        socket->write("Content-Length: " + QByteArray::number(body.size()) + "\r\n");
                    socket->write("\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
        Settings::set(QStringLiteral("PlinkarPort"), int(server.serverPort()));
    }
    QTcpServer server;
    QByteArray body;
    bool silent = false;
    bool hideLength = false;
    QList<QByteArray> requests;
};

// Builds the smallest accepted object. The extra fields in rest go in after the version and must
// bring their own leading comma; the closing brace is added here.
QByteArray reply(const char* version, const char* rest = "")
{
    return QByteArray(R"({"app":"Plinkar","version":")") + version + "\"" + rest + "}";
}

// Starts a link and waits for its first poll to have an effect (or not).
void pollOnce(PlinkarLink& link, FakePlayer& player)
{
    const qsizetype before = player.requests.size();
    link.start();
    // A failed ASSERT leaves only this helper, not the test that called it, so callers that depend
    // on the result check link.available() themselves.
    ASSERT_TRUE(waitForEvents([&] { return player.requests.size() > before; }, 3000));
    // The request is recorded before its answer has travelled back. The condition that is never
    // true keeps the event loop running for the full 150 ms, which gives the link time to read and
    // parse the reply.
    waitForEvents([] { return false; }, 150);
}

} // namespace

TEST(PlinkarLink, VersionKeysAndTheMinimum)
{
    // Each number is padded to six digits and the letter is put at the end in upper case: 0, 15
    // and 30A give 000000, 000015 and 000030A. With equal widths the keys sort as text in version
    // order.
    EXPECT_EQ(PlinkarLink::versionKey(QStringLiteral("0.15.30A")), QStringLiteral("000000000015000030A"));
    EXPECT_EQ(PlinkarLink::versionKey(QStringLiteral("1.2.3")), QStringLiteral("000001000002000003"));
    EXPECT_EQ(PlinkarLink::versionKey(QStringLiteral("0.15.30a")), PlinkarLink::versionKey(QStringLiteral("0.15.30A")));
    // The lowest accepted version is 0.15.30A, in either case of the letter. Plain 0.15.30 falls
    // below it, since its key is the same text without the letter. Two or four numbers, two
    // letters, a leading v and a number of seven digits, which does not fit six places, are
    // refused too.
    const std::pair<const char*, bool> cases[] = {
        {"0.15.30A", true}, {"0.15.31", true},   {"0.15.30a", true},  {"0.15.30B", true},  {"1.0.0", true},
        {"0.15.30", false}, {"0.15", false},     {"0.15.30.1", false}, {"0.15.30AB", false},
        {"1234567.0.0", false}, {"v0.15.31", false}, {"x", false}, {"", false},
    };
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(PlinkarLink::supported(QString::fromLatin1(version)), expected) << version;
}

TEST(PlinkarLink, ParsesOnlyWhatItAccepts)
{
    struct Case {
        QByteArray body;
        bool available;
    };
    // The app name is compared with its case, the version must be a JSON string that passes the
    // minimum, and the top level must be an object. Anything else, an empty body included, gives
    // an unavailable state.
    const Case cases[] = {
        {reply("0.15.31"), true},
        {R"({"app":"plinkar","version":"0.15.31"})", false},
        {R"({"app":"Other","version":"0.15.31"})", false},
        {reply("0.15.30"), false},
        {R"({"app":"Plinkar"})", false},
        {R"({"app":"Plinkar","version":15})", false},
        {"[1,2]", false},
        {"not json", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlinkarLink::parse(c.body).available, c.available) << c.body.constData();
}

TEST(PlinkarLink, ReadsFieldsAndFallsBackPerField)
{
    // Entries of next with an empty or missing title are skipped, even when they name an artist.
    // What remains reads "artist – title", or the title alone: entries 1, 4 and 5 are shown, 6 and
    // 7 are left out.
    const PlinkarLink::State s = PlinkarLink::parse(reply(
        "0.15.31", R"(,"playing":true,"title":"Song","artist":"Ann","next":[{"title":"1","artist":"A"},{"title":""},)"
                   R"({"artist":"nobody"},{"title":"4"},{"title":"5","artist":"E"},{"title":"6"},{"title":"7"}])"));
    EXPECT_TRUE(s.available);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.title, QStringLiteral("Song"));
    EXPECT_EQ(s.artist, QStringLiteral("Ann"));
    EXPECT_EQ(s.nextText, QStringLiteral("A – 1  ·  4  ·  E – 5"));

    // A field of the wrong type falls back to its default and leaves the reply accepted. The list
    // is taken as a whole: the text "b" among the objects empties nextText, although the first
    // entry has a usable title.
    const PlinkarLink::State odd =
        PlinkarLink::parse(reply("0.15.31", R"(,"playing":"yes","title":7,"next":[{"title":"a"},"b"])"));
    EXPECT_TRUE(odd.available);
    EXPECT_FALSE(odd.playing);
    EXPECT_TRUE(odd.title.isEmpty());
    EXPECT_TRUE(odd.nextText.isEmpty());
}

TEST(PlinkarLink, SizeCapIsTwentyThousandBytes)
{
    // The brace that reply() appends lands inside the open title string, so the title begins with
    // "}" and the tail closes both string and object. Both bodies are therefore valid JSON, and
    // only their size can make the results differ.
    QByteArray body = reply("0.15.31", R"(,"title":")");
    const QByteArray tail = "\"}";
    // The filler is computed from the other parts, so the total is exact: 19999 bytes is the
    // largest body accepted, and 20000 is already refused.
    QByteArray fits = body + QByteArray(19999 - body.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(fits.size(), 19999);
    EXPECT_TRUE(PlinkarLink::parse(fits).available);
    QByteArray over = body + QByteArray(20000 - body.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(over.size(), 20000);
    EXPECT_FALSE(PlinkarLink::parse(over).available);
}

TEST(PlinkarLink, SummaryTexts)
{
    ScopedLanguage english(true);
    PlinkarLink link;
    // A link that has not polled yet counts as offline.
    EXPECT_EQ(link.text(), QStringLiteral("Plinkar offline"));
    FakePlayer player;
    player.body = reply("0.15.31", R"(,"title":"Song","artist":"Ann","next":[{"title":"Two","artist":"Bob"},{"title":"Three"}])");
    pollOnce(link, player);
    // The reply has no playing field, which reads as false, hence "(paused)".
    EXPECT_EQ(link.text(), QStringLiteral("Plinkar 0.15.31  ·  ♪ Ann – Song (paused)   ·   Next: Bob – Two  ·  Three"));
    // The same link gives the other language without a new poll, so the text is put together at
    // each call and not stored with the reply.
    Lang::setForTesting(false);
    EXPECT_EQ(link.text(), QStringLiteral("Plinkar 0.15.31  ·  ♪ Ann – Song (pause)   ·   Suivants : Bob – Two  ·  Three"));
}

// The link against the fake player over loopback: each kind of reply, and
// whether the change callback ran.
TEST(PlinkarLink, PollsTheFakePlayer)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool silent;
        bool hideLength;
        bool available;
    };
    // The oversized bodies are valid JSON with a good name and version, so the 30000 bytes of
    // padding alone must get them refused, once with the length announced and once without. The
    // slow player records the request and never answers.
    const Case cases[] = {
        {"valid", reply("0.15.31", R"(,"playing":true,"title":"Song")"), false, false, true},
        {"wrong app", R"({"app":"Plinkar2","version":"0.15.31"})", false, false, false},
        {"old version", reply("0.15.30"), false, false, false},
        {"oversized", reply("0.15.31", (",\"pad\":\"" + QByteArray(30000, 'x') + "\"").constData()), false, false, false},
        {"oversized, no length", reply("0.15.31", (",\"pad\":\"" + QByteArray(30000, 'x') + "\"").constData()), false,
         true, false},
        {"slow", reply("0.15.31"), true, false, false},
    };
    for (const Case& c : cases) {
        FakePlayer player;
        player.body = c.body;
        player.silent = c.silent;
        player.hideLength = c.hideLength;
        PlinkarLink link;
        // Start from the other state so that every case must report a change.
        int changes = 0;
        link.onChange = [&] { ++changes; };
        link.start();
        ASSERT_TRUE(waitForEvents([&] { return !player.requests.isEmpty(); }, 3000)) << c.name;
        EXPECT_EQ(player.requests.first(), QByteArray("GET /api/player HTTP/1.1")) << c.name;
        // The silent player gets a longer wait, so that a link which wrongly became available
        // without an answer would have time to show it.
        waitForEvents([] { return false; }, c.silent ? 1000 : 200);
        EXPECT_EQ(link.available(), c.available) << c.name;
        // A new link is already offline, so a refused reply changes nothing and the callback must
        // not run. Only the valid reply moves the state, once.
        EXPECT_EQ(changes, c.available ? 1 : 0) << c.name;
    }
}

TEST(PlinkarLink, ChangesAreReportedOnceAndFollowThePlayer)
{
    FakePlayer player;
    player.body = reply("0.15.31", R"(,"title":"Song")");
    PlinkarLink link;
    int changes = 0;
    link.onChange = [&] { ++changes; };
    link.start();
    ASSERT_TRUE(waitForEvents([&] { return link.available(); }, 3000));
    EXPECT_EQ(changes, 1);
    // The timer's next poll gets the same reply: no second call.
    ASSERT_TRUE(waitForEvents([&] { return player.requests.size() >= 2; }, 4000));
    waitForEvents([] { return false; }, 200);
    EXPECT_EQ(changes, 1);
    // Player gone: the next poll clears everything.
    player.server.close();
    ASSERT_TRUE(waitForEvents([&] { return !link.available(); }, 4000));
    // Losing the player is one change, however many fields it clears: the count goes from 1 to 2,
    // and the title and version of the last reply must not stay behind.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(link.title().isEmpty());
    EXPECT_TRUE(link.appVersion().isEmpty());
}

TEST(PlinkarLink, PortOutsideTheRangeIsOfflineWithoutARequest)
{
    // Usable ports run from 1 to 65535. For a value outside that range url() returns no address at
    // all, so there is nothing to send a request to.
    for (int port : {0, -1, 65536, 100000}) {
        Settings::set(QStringLiteral("PlinkarPort"), port);
        EXPECT_FALSE(PlinkarLink::url(QStringLiteral("/api/player")).has_value()) << port;
    }
    Settings::set(QStringLiteral("PlinkarPort"), 65535);
    EXPECT_EQ(PlinkarLink::url(QStringLiteral("/api/player"))->toString(), QStringLiteral("http://127.0.0.1:65535/api/player"));

    // The constructor overwrites the setting with a working port, so the player has to be created
    // after the checks above, which leave 65535 there.
    FakePlayer player;
    player.body = reply("0.15.31");
    PlinkarLink link;
    link.start();
    ASSERT_TRUE(waitForEvents([&] { return link.available(); }, 3000));
    const qsizetype asked = player.requests.size();
    // The setting is read again for every request.
    Settings::set(QStringLiteral("PlinkarPort"), 70000);
    link.send(QStringLiteral("next"));
    ASSERT_TRUE(waitForEvents([&] { return !link.available(); }, 3000));
    // Going offline is not enough: the count must be the same as before the setting changed, which
    // shows that the player was not contacted at its old port.
    EXPECT_EQ(player.requests.size(), asked);
}

TEST(PlinkarLink, SendsTheThreeCommandsThenPolls)
{
    FakePlayer player;
    player.body = reply("0.15.31");
    PlinkarLink link;
    // The link is not started here, so the GET is there because of the command. The list is
    // cleared before each command, which lets the POST be checked at index 0 and the poll that
    // refreshes the state at index 1.
    for (const char* command : {"prev", "playpause", "next"}) {
        player.requests.clear();
        link.send(QString::fromLatin1(command));
        ASSERT_TRUE(waitForEvents([&] { return player.requests.size() >= 2; }, 3000)) << command;
        EXPECT_EQ(player.requests.at(0), "POST /api/player/" + QByteArray(command) + " HTTP/1.1");
        EXPECT_EQ(player.requests.at(1), QByteArray("GET /api/player HTTP/1.1"));
    }
    EXPECT_TRUE(link.available());
}

namespace {

// A server on the loopback address that answers every request with what
// `answer` writes on the socket, and counts connections and how they ended.
class HostileServer {
public:
    explicit HostileServer(std::function<void(QTcpSocket*)> answer) : answer_(std::move(answer))
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // The disconnected signal comes whichever side closes. The counter means that
                    // the client hung up only when the answer function leaves the socket open, as
                    // endless() does.
                    ++closedByClient;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    // More data on the same connection is read and dropped, so the answer is
                    // written once per connection and a request that arrives in pieces does not
                    // start a second one.
                    if (!socket->property("answered").toBool()) {
                        socket->setProperty("answered", true);
                        answer_(socket);
                    }
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
    int connections = 0;
    int closedByClient = 0;

private:
    std::function<void(QTcpSocket*)> answer_;
};

// Writes `line` again and again for as long as the peer stays.
void endless(QTcpSocket* socket, const QByteArray& first, const QByteArray& line)
{
    socket->write(first);
    auto* pump = new QTimer(socket);
    QObject::connect(pump, &QTimer::timeout, socket, [socket, line] {
        // Refills only while less than 256 KiB waits to be sent. A client that stops reading
        // without hanging up would otherwise make the unsent data grow without bound.
        if (socket->bytesToWrite() < 256 * 1024)
            socket->write(line.repeated(1024));
    });
    pump->start(1);
}

} // namespace

TEST(PlinkarLink, ARedirectIsNeverFollowed)
{
    FakePlayer elsewhere; // a valid player on another port, where the redirect points
    elsewhere.body = reply("0.15.31");
    const QByteArray target = "http://127.0.0.1:" + QByteArray::number(elsewhere.server.serverPort()) + "/api/player";
    HostileServer redirecting([&](QTcpSocket* socket) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
    });
    // Creating elsewhere pointed the setting at the valid player, so it has to be moved to the
    // redirecting server before the link starts. Otherwise the link would reach the valid player
    // directly.
    Settings::set(QStringLiteral("PlinkarPort"), int(redirecting.port()));
    PlinkarLink link;
    link.start();
    ASSERT_TRUE(waitForEvents([&] { return redirecting.connections >= 2; }, 5000)); // two polls ended
    EXPECT_FALSE(link.available());
    // The target would have given an accepted reply, so a link that followed the redirect would
    // show up twice: as available and as a request recorded here.
    EXPECT_TRUE(elsewhere.requests.isEmpty());
}

TEST(PlinkarLink, EndlessHeadersOrBodiesEndTheExchange)
{
    // Each case leaves a different part of the reply unfinished. A chunk here spends nine bytes on
    // the wire for one byte of body, so the body grows far more slowly than the traffic. The
    // trickle has an empty line to repeat: nothing follows its first bytes, and only the time
    // limit can end it.
    const struct {
        const char* name;
        QByteArray first, line;
    } cases[] = {
        {"endless headers", "HTTP/1.1 200 OK\r\n", "X-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"},
        {"endless header line", "HTTP/1.1 200 OK\r\nX-Pad: ", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"endless body", "HTTP/1.1 200 OK\r\n\r\n", "{\"app\":\"Plinkar\"}"},
        {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "0001\r\nx\r\n"},
        {"endless trickle", "HTTP/1.1 200 OK\r\n", ""},
    };
    for (const auto& c : cases) {
        HostileServer server([&](QTcpSocket* socket) { endless(socket, c.first, c.line); });
        Settings::set(QStringLiteral("PlinkarPort"), int(server.port()));
        PlinkarLink link;
        link.start();
        // The link hangs up by itself: by bytes, or by the exchange's time limit.
        EXPECT_TRUE(waitForEvents([&] { return server.closedByClient >= 1; }, 10000)) << c.name;
        EXPECT_FALSE(link.available()) << c.name;
        link.stop();
    }
}

TEST(PlinkarLink, StoppedItAsksNothing)
{
    // A main window made by an earlier test may have left the shared link polling.
    const bool sharedWasStarted = PlinkarLink::shared().started();
    // The shared link reads the same port setting, so its polls would reach this player and be
    // counted as requests of the local link. It is started again at the end if it was running.
    PlinkarLink::shared().stop();
    FakePlayer player;
    player.body = reply("0.15.31");
    PlinkarLink link;
    link.start();
    ASSERT_TRUE(waitForEvents([&] { return link.available(); }, 3000));
    link.stop();
    EXPECT_FALSE(link.started());
    const qsizetype asked = player.requests.size();
    waitForEvents([] { return false; }, 2500); // longer than one poll interval
    EXPECT_EQ(player.requests.size(), asked) << player.requests.join("|").toStdString();
    link.start();
    // Stopping is not final: a later start() polls again.
    EXPECT_TRUE(waitForEvents([&] { return player.requests.size() > asked; }, 3000));
    if (sharedWasStarted)
        PlinkarLink::shared().start();
}

TEST(HttpReply, ReadsWithinItsLimitsWhateverTheSplit)
{
    // The bytes, whether the server then closes, and the expected result. Bytes after the
    // announced length are ignored, a chunk extension such as ";x=1" is skipped, and a 302 is a
    // complete reply like any other. The chunk size 65 is hexadecimal, 101 in decimal, one over
    // the limit.
    const struct {
        const char* name;
        QByteArray bytes;
        bool closed; // the server hung up after the bytes
        HttpReply::State state;
        QByteArray body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", false, HttpReply::State::done, "hello"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nhello", true, HttpReply::State::done, "hello"},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false, HttpReply::State::done, "hi"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=1\r\nlo\r\n0\r\n\r\n", false,
         HttpReply::State::done, "hello"},
        {"redirect is a reply", "HTTP/1.1 302 Found\r\nLocation: http://x/\r\nContent-Length: 0\r\n\r\n", false,
         HttpReply::State::done, ""},
        {"head too long", "HTTP/1.1 200 OK\r\nX: " + QByteArray(200, 'a') + "\r\n\r\n", false, HttpReply::State::failed, ""},
        {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", false, HttpReply::State::failed, ""},
        {"body over the limit", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(101, 'a'), false, HttpReply::State::failed, ""},
        {"chunk over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n", false,
         HttpReply::State::failed, ""},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false,
         HttpReply::State::failed, ""},
        {"cut short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true, HttpReply::State::failed, ""},
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n", false, HttpReply::State::failed, ""},
    };
    // Every reply is fed byte by byte, in pieces of seven and in one go, and must end the same
    // way. Single bytes split each line ending, number and chunk header, so the reader has to keep
    // its place between calls.
    for (const auto& c : cases)
        for (qsizetype step : {qsizetype(1), qsizetype(7), c.bytes.size()}) {
            // Both limits are 100 bytes, so 101 bytes of body, announced or received, is the
            // smallest excess.
            HttpReply reply(100, 100);
            for (qsizetype at = 0; at < c.bytes.size(); at += step)
                reply.feed(c.bytes.mid(at, step));
            // The end of the connection completes a body without a length, but makes one with a
            // length fail if bytes are missing: 3 of 9 in the cut case. A failed reply gives an
            // empty body, even when part of it had arrived.
            if (c.closed)
                reply.finish();
            EXPECT_EQ(reply.state(), c.state) << c.name << " by " << step;
            EXPECT_EQ(reply.body(), c.body) << c.name << " by " << step;
        }
}

TEST(TitleStrip, TextsFollowTheLink)
{
    ScopedLanguage english(true);
    int pressed[3] = {0, 0, 0};
    TitleStrip strip([&] { ++pressed[0]; }, [&] { ++pressed[1]; }, [&] { ++pressed[2]; });
    strip.resize(560, 28);
    // isVisible() is false for a child of a hidden window, so without this the checks on the play
    // button would mean nothing.
    strip.show();
    EXPECT_EQ(strip.playSymbol(), QStringLiteral("playpause.fill"));
    PlinkarLink offline;
    strip.update(offline);
    EXPECT_FALSE(strip.dotGreen());
    EXPECT_EQ(strip.now()->text(), QStringLiteral("Plinkar offline"));
    EXPECT_TRUE(strip.next()->text().isEmpty());
    EXPECT_FALSE(strip.play()->isVisible());
    EXPECT_TRUE(strip.toolTip().contains(QStringLiteral("Plinkar offline")));

    struct Case {
        QByteArray body;
        const char* now;
        const char* next;
        const char* symbol;
    };
    // The symbol shows what a click would do: pause while playing, play otherwise. The version
    // appears only when there is no title, and "(paused)" only when there is one.
    const Case cases[] = {
        {reply("0.15.31"), "Plinkar 0.15.31 · nothing playing", "", "play.fill"},
        {reply("0.15.31", R"(,"playing":true,"title":"Solo")"), "♪ Solo", "", "pause.fill"},
        {reply("0.15.31", R"(,"title":"Song","artist":"Ann","next":[{"title":"Two"}])"), "♪ Ann – Song (paused)",
         "Next: Two", "play.fill"},
        {reply("0.15.31", R"(,"playing":true,"title":"<b>x</b>","artist":"&amp;")"), "♪ &amp; – <b>x</b>", "",
         "pause.fill"},
    };
    for (const Case& c : cases) {
        FakePlayer player;
        player.body = c.body;
        PlinkarLink link;
        pollOnce(link, player);
        ASSERT_TRUE(link.available());
        strip.update(link);
        EXPECT_TRUE(strip.dotGreen());
        EXPECT_TRUE(strip.play()->isVisible());
        EXPECT_EQ(strip.now()->text(), QString::fromUtf8(c.now));
        // A label's default format guesses from the text whether it is rich text, and would draw
        // "<b>x</b>" as a bold x. Plain text shows the tags as the player sent them.
        EXPECT_EQ(strip.now()->textFormat(), Qt::PlainText);
        EXPECT_EQ(strip.next()->text(), QString::fromUtf8(c.next));
        EXPECT_EQ(strip.playSymbol(), QString::fromLatin1(c.symbol));
    }
    // The player's texts reach the tooltip escaped, never as markup.
    EXPECT_TRUE(strip.toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    EXPECT_FALSE(strip.toolTip().contains(QStringLiteral("<b>x")));

    // The strip only calls the functions it was given, in the order previous, play, next. The two
    // clicks on play make a mix-up between the counters visible.
    QTest::mouseClick(strip.prev(), Qt::LeftButton);
    QTest::mouseClick(strip.play(), Qt::LeftButton);
    QTest::mouseClick(strip.play(), Qt::LeftButton);
    QTest::mouseClick(strip.fwd(), Qt::LeftButton);
    EXPECT_EQ(pressed[0], 1);
    EXPECT_EQ(pressed[1], 2);
    EXPECT_EQ(pressed[2], 1);
}

TEST(TitleStrip, LineBreaksAndDirectionOverridesFromThePlayerAreShownNotObeyed)
{
    ScopedLanguage english(true);
    TitleStrip strip({}, {}, {});
    FakePlayer player;
    // "txt.exe" after a right-to-left override would read "exe.txt"; the line
    // feed would break the strip in two.
    player.body = reply("0.15.31", R"(,"playing":true,"title":"\u202etxt.exe","artist":"Ann\nBob",)"
                                   R"("next":[{"title":"\u2066Two\u2069\r"}])");
    PlinkarLink link;
    pollOnce(link, player);
    ASSERT_TRUE(link.available());
    strip.update(link);
    // The three texts are joined so that one search covers them. The tooltip can be searched for
    // line feeds as well, because its own line break is the tag <br>.
    const QString shown = strip.now()->text() + strip.next()->text() + strip.toolTip();
    for (const char16_t c : {u'\u202e', u'\u2066', u'\u2069', u'\n', u'\r'})
        EXPECT_FALSE(shown.contains(QChar(c))) << int(c);
    // Each control character is replaced by one visible character: the line feed and carriage
    // return by their symbols, the direction marks by U+FFFD. The name keeps its real order,
    // "txt.exe".
    EXPECT_EQ(strip.now()->text(), QStringLiteral("♪ Ann␊Bob – \uFFFDtxt.exe"));
    EXPECT_EQ(strip.next()->text(), QStringLiteral("Next: \uFFFDTwo\uFFFD␍"));
}

TEST(TitleStrip, TooltipPutsTheNextTitlesOnASecondLine)
{
    ScopedLanguage english(true);
    TitleStrip strip({}, {}, {});
    FakePlayer player;
    player.body = reply("0.15.31", R"(,"playing":true,"title":"A","next":[{"title":"B"}])");
    PlinkarLink link;
    pollOnce(link, player);
    strip.update(link);
    // The summary is the one link.text() gives, except that the wide separator before "Next:"
    // becomes <br>. The tag has to be added after the player's texts are escaped, or it would be
    // escaped with them.
    EXPECT_TRUE(strip.toolTip().contains(QStringLiteral("Plinkar 0.15.31  ·  ♪ A<br>Next: B")));
}

TEST(ScrollingLabel, ScrollsOnlyWhileTheTextIsTooWide)
{
    QWidget window;
    // The label is a child before the window is shown, so it becomes visible with it. A child
    // added to a window already on screen stays hidden, and a hidden label does not scroll.
    ScrollingLabel label(&window);
    label.resize(100, 16);
    window.show();
    label.setText(QStringLiteral("short"));
    EXPECT_FALSE(label.scrolling());
    const QString longText = QStringLiteral("a rather long list of next titles that cannot fit in the label at all");
    label.setText(longText);
    // The width depends on the font of the machine, so the test first makes sure that the text
    // really is too wide for 100 pixels.
    ASSERT_GT(label.textWidth(), 100);
    EXPECT_TRUE(label.scrolling());
    ASSERT_TRUE(waitForEvents([&] { return label.offset() >= 2.0; }, 2000));

    // The same text again keeps the scroll; a new one restarts it.
    const double at = label.offset();
    label.setText(longText);
    EXPECT_GE(label.offset(), at);
    label.setText(longText + QStringLiteral("!"));
    EXPECT_LT(label.offset(), at);

    // Wide enough: scrolling stops and the offset is reset; narrow again: it restarts.
    label.resize(label.textWidth() + 10, 16);
    EXPECT_FALSE(label.scrolling());
    EXPECT_EQ(label.offset(), 0.0);
    label.resize(100, 16);
    EXPECT_TRUE(label.scrolling());

    // Out of the window: no timer.
    label.hide();
    EXPECT_FALSE(label.scrolling());
}

TEST(ScrollingLabel, OffsetWrapsAfterTextWidthAndGap)
{
    QWidget window;
    ScrollingLabel label(&window);
    label.resize(50, 16);
    label.setText(QStringLiteral("wide enough to scroll past fifty"));
    const int w = label.textWidth();
    // The window is never shown, so no timer runs and each step is made by hand. Rounding down
    // stops the offset at most a fraction of a step before the wrap point; two more steps carry it
    // over, back to nearly zero.
    const int ticks = int((w + ScrollingLabel::gap) / ScrollingLabel::step);
    for (int i = 0; i < ticks; ++i)
        label.advance();
    EXPECT_GT(label.offset(), w + ScrollingLabel::gap - 1.0);
    label.advance();
    label.advance();
    EXPECT_LT(label.offset(), 1.0);
    // Not shown: nothing scrolls.
    EXPECT_FALSE(label.scrolling());
}

TEST(TitleStrip, DoubleClickZoomsAndTheLabelPassesPressesOn)
{
    QWidget window;
    // The window owns the strip and deletes it, hence the plain new.
    auto* strip = new TitleStrip({}, {}, {}, &window);
    strip->resize(560, 28);
    window.resize(700, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_FALSE(window.isMaximized());
    // The first double click lands on the label, which must hand it to the strip for the window to
    // be maximised. The second goes straight to the strip and restores the window.
    QTest::mouseDClick(strip->next(), Qt::LeftButton);
    EXPECT_TRUE(waitForEvents([&] { return window.isMaximized(); }, 2000));
    QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(3, 14));
    EXPECT_TRUE(waitForEvents([&] { return !window.isMaximized(); }, 2000));
}
