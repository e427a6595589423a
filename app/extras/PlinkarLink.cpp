/*
 * Turns the player's JSON replies into a State and tells the interface when it changes. A timer
 * drives poll(), which requests the state, passes the body to parse() and gives the outcome to
 * apply(); apply() stores it and calls onChange if something differs. A failed request and a
 * refused body both become a blank State, which text() shows as offline. send() posts a command
 * and then polls, so the shown state comes from the player's answer and not from a guess.
 */
#include "app/extras/PlinkarLink.h"

#include "app/extras/LoopbackRequest.h"
#include "core/Lang.h"
#include "core/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

namespace {

constexpr int pollMs = 2000;
// Well below pollMs, so a timed poll has run out of time before the next one is due.
constexpr int stateTimeoutMs = 700;
constexpr int commandTimeoutMs = 1500;
const char* const minimumVersion = "0.15.30A";

// A missing key and a value of another type both give an empty string, so callers have one case to
// test.
QString stringField(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// One element that is not an object discards the whole list, while an object without a title is
// merely skipped. Titles "A" by "X" and "B" without an artist give "X – A  ·  B".
QString nextLine(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return {};
    QStringList entries;
    // The limit of 5 counts elements, not titles: if two of the first five have no title, three
    // are shown and the sixth is not fetched instead.
    for (qsizetype i = 0; i < array.size() && i < 5; ++i) {
        const QJsonObject item = array.at(i).toObject();
        const QString title = stringField(item, "title");
        if (title.isEmpty())
            continue;
        const QString artist = stringField(item, "artist");
        entries << (artist.isEmpty() ? title : artist + QStringLiteral(" – ") + title);
    }
    return entries.join(QStringLiteral("  ·  "));
}

} // namespace

PlinkarLink& PlinkarLink::shared()
{
    static PlinkarLink* link = new PlinkarLink; // lives until the process ends
    return *link;
}

PlinkarLink::PlinkarLink() = default;

// Builds a key whose text order is the version order. Each number is padded to six digits, so
// "0.15.30A" becomes "000000000015000030A" and "0.9.0" sorts below "0.15.0", which plain text
// comparison would get wrong. The optional letter is upper-cased, making "a" and "A" equal.
std::optional<QString> PlinkarLink::versionKey(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,6})\\.(\\d{1,6})\\.(\\d{1,6})([A-Za-z]?)$"));
    const QRegularExpressionMatch match = pattern.match(version);
    if (!match.hasMatch())
        return std::nullopt;
    QString key;
    for (int group = 1; group <= 3; ++group)
        key += match.captured(group).rightJustified(6, QLatin1Char('0'));
    return key + match.captured(4).toUpper();
}

// Without a letter the key is shorter and sorts first, so "0.15.30" is refused while "0.15.30a"
// and "0.15.31" are accepted. minimumVersion must itself match the pattern, because its key is
// dereferenced unchecked.
bool PlinkarLink::supported(const QString& version)
{
    const std::optional<QString> key = versionKey(version);
    return key && *key >= *versionKey(QString::fromLatin1(minimumVersion));
}

PlinkarLink::State PlinkarLink::parse(const QByteArray& body)
{
    State blank;
    // The largest body accepted is maxReply - 1 = 19999 bytes, the same limit that poll() gives
    // the request.
    if (body.isEmpty() || body.size() >= maxReply)
        return blank;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return blank;
    const QJsonObject object = document.object();
    const QJsonValue app = object.value(QLatin1String("app"));
    const QJsonValue version = object.value(QLatin1String("version"));
    if (!app.isString() || app.toString() != QLatin1String("Plinkar") || !version.isString()
        || !supported(version.toString()))
        return blank;
    // From here on nothing is refused: a missing or mistyped "playing" counts as false, and bad
    // text fields are left empty.
    State result;
    result.available = true;
    result.appVersion = version.toString();
    result.playing = object.value(QLatin1String("playing")).toBool(false);
    result.title = stringField(object, "title");
    result.artist = stringField(object, "artist");
    result.nextText = nextLine(object.value(QLatin1String("next")));
    return result;
}

// Reads the setting on each call, so poll() and send() hold no port of their own that could go
// stale.
std::optional<quint16> PlinkarLink::port()
{
    const int port = Settings::getInt(QStringLiteral("PlinkarPort"), 34565);
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

std::optional<QUrl> PlinkarLink::url(const QString& path)
{
    const std::optional<quint16> at = port();
    if (!at)
        return std::nullopt;
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(*at) + path);
}

void PlinkarLink::start()
{
    // timer_ doubles as the "started" flag that started() reports.
    if (timer_)
        return;
    poll();
    timer_ = new QTimer(this);
    timer_->setInterval(pollMs);
    connect(timer_, &QTimer::timeout, this, &PlinkarLink::poll);
    timer_->start();
}

// A request already under way is not cancelled: its result still reaches apply(). state_ keeps its
// last value.
void PlinkarLink::stop()
{
    delete timer_;
    timer_ = nullptr;
}

void PlinkarLink::poll()
{
    const std::optional<quint16> at = port();
    // The blank state is applied from the event loop, so onChange does not run inside the caller
    // of poll().
    if (!at) {
        // Not a port a player can listen on: offline, without a request.
        QTimer::singleShot(0, this, [this] { apply(State()); });
        return;
    }
    // A body of maxReply bytes or more is refused while it arrives.
    const LoopbackRequest::Limits limits{stateTimeoutMs, 8 * 1024, maxReply - 1};
    LoopbackRequest::start(this, "GET", *at, "/api/player", limits, [this](std::optional<QByteArray> body) {
        apply(body ? parse(*body) : State());
    });
}

// The command becomes the last part of the path as given. Its reply is ignored, whether it
// succeeded or not, since the poll that follows reads the real state. With no usable port that
// poll sets the link offline.
void PlinkarLink::send(const QString& command)
{
    const std::optional<quint16> at = port();
    if (!at) {
        QTimer::singleShot(0, this, [this] { poll(); });
        return;
    }
    const LoopbackRequest::Limits limits{commandTimeoutMs, 8 * 1024, maxReply - 1};
    LoopbackRequest::start(this, "POST", *at, "/api/player/" + command.toUtf8(), limits,
                           [this](std::optional<QByteArray>) { poll(); });
}

void PlinkarLink::apply(const State& result)
{
    if (result == state_)
        return;
    // Stored before onChange runs, so the callback reads the new values through the accessors.
    state_ = result;
    if (onChange)
        onChange();
}

QString PlinkarLink::text() const
{
    if (!state_.available)
        return Lang::text("Plinkar offline", "Plinkar hors ligne");
    QString status;
    if (!state_.title.isEmpty()) {
        status = QStringLiteral("♪ ");
        if (!state_.artist.isEmpty())
            status += state_.artist + QStringLiteral(" – ");
        status += state_.title;
        if (!state_.playing)
            status += Lang::text(" (paused)", " (pause)");
    } else {
        status = Lang::text("nothing playing", "rien en lecture");
    }
    QString line = QStringLiteral("Plinkar ") + state_.appVersion + QStringLiteral("  ·  ") + status;
    // TitleStrip::update() looks for this separator, with three spaces on each side, to break the
    // tooltip into two lines. The one before the status has two spaces and stays as it is, so the
    // two must remain different.
    if (!state_.nextText.isEmpty())
        line += QStringLiteral("   ·   ") + Lang::text("Next: ", "Suivants : ") + state_.nextText;
    return line;
}
