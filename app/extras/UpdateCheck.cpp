/*
 * Finds out whether a newer version is published and offers its download page. checkAtStartup()
 * calls latest(), which fetches a small text, decodes it with decodeHead() and picks this
 * platform's line with parse(); decide() compares the result with the running version and asks the
 * user. An empty optional stands for every failure on the way, and decide() then stays silent. In
 * latest() the signal handlers share one buffer and one flag, so a check reports once.
 */
#include "app/extras/UpdateCheck.h"

#include "core/Lang.h"
#include "core/Settings.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <memory>

#ifndef TARVELO_UPDATE_HOST
// A build can define another host. It is a bare host name: onServer() adds the scheme and the
// path.
#define TARVELO_UPDATE_HOST "www.tarvelo.app"
#endif

namespace UpdateCheck {

namespace {

// An empty address means that the normal host is used. The reference lets setServerForTesting()
// replace the value.
QUrl& testServer()
{
    static QUrl server;
    return server;
}

// setPath() replaces a path in the test address; its scheme, host and port are kept.
QUrl onServer(const QString& path)
{
    QUrl url = testServer().isEmpty() ? QUrl(QStringLiteral("https://") + QStringLiteral(TARVELO_UPDATE_HOST))
                                      : testServer();
    url.setPath(path);
    return url;
}

// These must stay the same line ends that completeLines() finds in UTF-8: 0x0085 is C2 85 there,
// and 0x2028 and 0x2029 are E2 80 A8 and E2 80 A9.
bool isLineEnd(QChar ch)
{
    const char16_t c = ch.unicode();
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

bool isBlank(QChar ch) { return ch == QLatin1Char(' ') || ch == QLatin1Char('\t'); }

// Strips spaces and tabs at both ends; a line of blanks alone becomes empty.
QString trimmed(const QString& line)
{
    qsizetype from = 0, to = line.size();
    while (from < to && isBlank(line[from]))
        ++from;
    while (to > from && isBlank(line[to - 1]))
        --to;
    return line.mid(from, to - from);
}

// An optional sign and one or more ASCII digits, within the signed 64-bit range.
std::optional<qint64> decimal(const QString& piece)
{
    qsizetype i = 0;
    if (i < piece.size() && (piece[i] == QLatin1Char('+') || piece[i] == QLatin1Char('-')))
        ++i;
    // Refuses an empty piece as well as a sign with no digit after it.
    if (i == piece.size())
        return std::nullopt;
    // The characters are checked first, so toLongLong() is left to judge the range alone:
    // 9223372036854775808 is one too large and is refused.
    for (qsizetype k = i; k < piece.size(); ++k)
        if (piece[k] < QLatin1Char('0') || piece[k] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The byte count up to and including the last line end in `bytes` (0 when none).
qsizetype completeLines(const QByteArray& bytes)
{
    // For "a=1\nb=2" the result is 4, which keeps "a=1\n" and leaves out the unfinished line.
    // Cutting just after a line end cannot split a UTF-8 character.
    qsizetype end = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (b[i] == 0x0A || b[i] == 0x0B || b[i] == 0x0C || b[i] == 0x0D)
            end = i + 1;
        else if (b[i] == 0xC2 && i + 1 < n && b[i + 1] == 0x85)
            end = i + 2;
        else if (b[i] == 0xE2 && i + 2 < n && b[i + 1] == 0x80 && (b[i + 2] == 0xA8 || b[i + 2] == 0xA9))
            end = i + 3;
    }
    return end;
}

} // namespace

QUrl versionUrl() { return onServer(QStringLiteral("/tarvelo/version.txt")); }
QUrl downloadUrl() { return onServer(QStringLiteral("/tarvelo/")); }
void setServerForTesting(const QUrl& base) { testServer() = base; }

std::optional<Components> components(const QString& version)
{
    // Empty parts are kept so that "1..3" has three pieces and fails on the empty one; "1.2" fails
    // on the count.
    const QStringList pieces = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    Components result{};
    for (int i = 0; i < 3; ++i) {
        const std::optional<qint64> value = decimal(pieces[i]);
        if (!value)
            return std::nullopt;
        result[size_t(i)] = *value;
    }
    return result;
}

// The parts are compared as numbers, so 1.10.0 is newer than 1.9.0. Equal versions give false, and
// so does one that cannot be read on either side.
bool newer(const QString& a, const QString& b)
{
    const std::optional<Components> ra = components(a), rb = components(b);
    return ra && rb && *rb < *ra;
}

// Returns the first value for `key` that is a valid version, in the text's own spelling. A bad
// value does not end the search: with key "k", the lines "k=x", "k = 1.1.0" and "k=1.2.0" give
// "1.2.0", as the second does not start with "k=".
std::optional<QString> parse(const QString& text, const QString& key)
{
    const QString prefix = key + QLatin1Char('=');
    qsizetype start = 0;
    // Runs one step past the last character, so a final line without a line end is handled too.
    // The two characters of "\r\n" merely produce an extra empty line, which lacks the prefix.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineEnd(text[i]))
            continue;
        const QString line = trimmed(text.mid(start, i - start));
        start = i + 1;
        if (!line.startsWith(prefix, Qt::CaseSensitive))
            continue;
        const QString value = line.mid(prefix.size());
        if (components(value))
            return value;
    }
    return std::nullopt;
}

std::optional<QString> decodeHead(const QByteArray& head, bool cut)
{
    // A cut reply may stop inside a number: "k=1.2.10" cut to "k=1.2.1" would still be a valid
    // version, but the wrong one. The unfinished last line is therefore dropped.
    const QByteArray kept = cut ? head.left(completeLines(head)) : head;
    // Stateless means that a character left incomplete at the end counts as an error instead of
    // waiting for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // decode() does its work when converted to a QString, so this assignment must come before
    // hasError() is asked.
    const QString text = decoder.decode(kept);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void latest(Done done)
{
    const QUrl url = versionUrl();
    // No request is made for an address without a host; `done` still goes through
    // Background::post(), as it does in finish().
    if (!url.isValid() || url.host().isEmpty()) {
        Background::post(qApp, [done] { done(std::nullopt); });
        return;
    }
    QNetworkRequest request(url);
    // The cache is neither read nor written, so an old stored reply cannot hide a new version.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // This limits the time without progress to 5 seconds, not the length of the whole transfer.
    request.setTransferTimeout(5000);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tarvelo"));

    // One manager per check: it lives until the reply is handled. Certificate
    // errors are never ignored, so they end the request like any other error.
    auto* manager = new QNetworkAccessManager(qApp);
    QNetworkReply* reply = manager->get(request);
    // Shared pointers, because the handlers hold copies of them and run after latest() has
    // returned.
    auto head = std::make_shared<QByteArray>();
    auto finished = std::make_shared<bool>(false);

    auto finish = [manager, reply, head, finished, done](bool cut) {
        // abort() below can emit finished and so lead back here; the flag, already set by then,
        // stops the second pass.
        if (*finished)
            return;
        *finished = true;
        std::optional<QString> result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A cut reply is accepted without looking at error(), since its transfer had not ended.
        // The status must be 200 in both cases, and it is invalid when no HTTP answer came.
        const bool ok = (cut || reply->error() == QNetworkReply::NoError) && status.isValid() && status.toInt() == 200;
        if (ok && !head->isEmpty()) {
            if (const std::optional<QString> text = decodeHead(*head, cut))
                result = parse(*text, QString::fromLatin1(platformKey));
        }
        reply->abort();
        // Deleted later, because this code runs inside one of the reply's own signals.
        reply->deleteLater();
        manager->deleteLater();
        Background::post(qApp, [done, result] { done(result); });
    };

    // Reads no further than one byte past the limit: that byte only tells
    // that the reply was cut.
    QObject::connect(reply, &QNetworkReply::readyRead, manager, [reply, head, finish] {
        // If replyLimit were 100 with 90 bytes held, at most 11 more would be read, and a total of
        // 101 would prove the reply too long.
        head->append(reply->read(replyLimit + 1 - head->size()));
        if (head->size() > replyLimit) {
            head->truncate(replyLimit);
            finish(true);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, head, finish] {
        // Fetches what is still unread when the transfer ends. A reply of exactly replyLimit bytes
        // is not cut, so its last line counts even without a line end.
        if (reply->error() == QNetworkReply::NoError && head->size() <= replyLimit) {
            head->append(reply->read(replyLimit + 1 - head->size()));
            if (head->size() > replyLimit) {
                head->truncate(replyLimit);
                finish(true);
                return;
            }
        }
        finish(false);
    });
}

// Asks at most one question, after ruling out a missing or older version, one already declined and
// a quit under way.
void decide(const std::optional<QString>& remote)
{
    if (!remote || !newer(*remote, QString::fromLatin1(builtInVersion)))
        return;
    // The exact text is compared, so declining one version does not silence the offer of a later
    // one.
    if (Settings::getString(QStringLiteral("UpdateSkipped")) == *remote)
        return;
    // A reply that comes once the quit has begun is not asked about: nobody
    // is left to answer, and the next start asks anyway.
    if (Platform::DialogService::holdingAlerts())
        return;
    Platform::AlertRequest request;
    request.style = Platform::AlertRequest::Style::informational;
    request.message = Lang::text("Update", "Mise à jour");
    const QString running = QString::fromLatin1(builtInVersion);
    request.details = Lang::en() ? QStringLiteral("Tarvelo ") + *remote + QStringLiteral(" is available (you have ") +
                                       running + QStringLiteral(").\n\nOpen the download page?")
                                 : QStringLiteral("Tarvelo ") + *remote +
                                       QStringLiteral(" est disponible (vous avez la ") + running +
                                       QStringLiteral(").\n\nOuvrir la page de téléchargement ?");
    request.buttons = {Lang::text("Open", "Ouvrir"), Lang::text("Cancel", "Annuler")};
    // The answer is an index into request.buttons: 0 is "Open" and 1 is "Cancel", so their order
    // there must match the tests below.
    const Platform::AlertAnswer answer = Platform::DialogService::instance().ask(request);
    if (answer.button == 0)
        Platform::DesktopServices::instance().openUrl(downloadUrl());
    // Only the user's "Cancel" (or Escape) declines. A box closed with no
    // button, as the quit closes it, stores nothing: the offer comes again.
    else if (answer.button == 1)
        Settings::set(QStringLiteral("UpdateSkipped"), *remote);
}

void checkAtStartup()
{
    // The check runs by default and is skipped when the setting is false.
    if (!Settings::getBool(QStringLiteral("UpdateCheck"), true))
        return;
    latest([](std::optional<QString> remote) { decide(remote); });
}

} // namespace UpdateCheck
