// GIO's headers come first: Qt's "signals" keyword would break them.
#include <gio/gio.h>

#include "tools/NetworkTool.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "platform/DesktopServices.h"
#include "platform/PrivateTemp.h"
#include "platform/TerminalLauncher.h"
#include "tools/NetworkMount.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace NetworkTool {

namespace {

const QString key = QStringLiteral("NetPlaces");

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// What may stand before an address without being part of it: blanks, line
// breaks, controls, format characters, marks with nothing to mark, the fillers
// that draw as blank and opening quotes or brackets ("[" excepted: it opens an
// IPv6 host). The parser refuses such an address, but a password is stripped
// past them all the same, since such a text can still be stored.
bool isLeadingJunk(char32_t c)
{
    if (c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800 || c == 0x180E
        || (c >= 0xE0000 && c <= 0xE0FFF))
        return true;
    if (c == '[')
        return false;
    if (c == '"' || c == '\'' || c == '<' || c == '`')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_InitialQuote:
        return true;
    default:
        return false;
    }
}

// The character a URL parser or a reader may take this one for: a fullwidth or
// small colon or at sign stands for its ASCII self.
QChar folded(QChar c)
{
    if (c.unicode() < 0x80)
        return c;
    const QString plain = c.decomposition();
    return plain.size() == 1 && plain[0].unicode() < 0x80 ? plain[0] : c;
}

// Length of the colon at `i` (":", a look-alike, or "%3A" as typed), else 0.
qsizetype colonAt(const QString& text, qsizetype i)
{
    if (folded(text[i]) == QLatin1Char(':'))
        return 1;
    if (text[i] == QLatin1Char('%') && text.mid(i + 1, 2).compare(QLatin1String("3a"), Qt::CaseInsensitive) == 0)
        return 3;
    return 0;
}

bool isAt(QChar c) { return folded(c) == QLatin1Char('@'); }

QString trimHorizontal(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A host or user that a program would take for an option, or that carries
// white space or control characters, is never accepted.
bool hostile(const QString& part)
{
    if (part.startsWith(QLatin1Char('-')))
        return true;
    for (QChar c : part)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    return false;
}

Action actionFor(const QString& scheme)
{
    static const QStringList mounts{"smb", "cifs", "afp", "nfs", "http", "https", "webdav", "webdavs"};
    if (mounts.contains(scheme))
        return Action::Mount;
    if (scheme == QLatin1String("ssh") || scheme == QLatin1String("sftp"))
        return Action::Session;
    return Action::Open;
}

void report(const Status& status, const QString& text)
{
    if (status)
        status(text);
}

// The folder shown when a mount reports no path of its own: where gvfs puts
// the network mounts it exposes as files.
std::string networkMountsFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? std::string("/run/user/") + std::to_string(getuid()) + "/gvfs"
                             : runtime.toStdString() + "/gvfs";
}

void runInTerminal(const Target& target, const std::vector<std::string>& argv, const Status& status)
{
    const std::optional<std::string> script = writeSessionScript(target.scheme.toStdString(), argv);
    if (!script) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    const QString home = QDir::homePath();
    for (const QString& program : Platform::terminalCandidates(qEnvironmentVariable("TERMINAL")))
        if (Platform::DesktopServices::instance().startDetached(program, {QStringLiteral("-e"), QFile::decodeName(script->c_str())}, home)) {
            report(status, Lang::text("Opened in Terminal: ", "Ouvert dans le Terminal : ") + sessionTarget(target));
            return;
        }
    ::unlink(script->c_str());
    Platform::DesktopServices::instance().beep();
}

} // namespace

std::vector<Place> parse(const QStringList& stored)
{
    std::vector<Place> out;
    for (const QString& entry : stored) {
        const QStringList parts = entry.split(QLatin1Char('\t'));
        if (parts.size() != 2)
            continue;
        // Earlier versions could store an address with its password, and a place
        // saved without a name took the address as its name: neither comes back.
        const QString url = withoutPassword(parts[1]);
        out.push_back({parts[0] == parts[1] ? url : parts[0], url});
    }
    return out;
}

std::vector<Place> places() { return parse(Settings::stringList(key).value_or(QStringList())); }

void setPlaces(const std::vector<Place>& list)
{
    QStringList stored;
    for (const Place& place : list) {
        QString url = withoutPassword(place.url);
        QString name = place.name == place.url ? url : place.name;
        name.replace(QLatin1Char('\t'), QLatin1Char(' '));
        url.replace(QLatin1Char('\t'), QLatin1Char(' '));
        stored << name + QLatin1Char('\t') + url;
    }
    Settings::set(key, stored);
}

namespace {

// The password as a person reads a typed address: past leading blanks and
// quotes, with look-alike separators, a password holding "/" or "#", and a
// Windows share's backslashes.
QString withoutTypedPassword(const QString& address)
{
    // The user part begins where parsing finds it: after a leading "scheme://";
    // at the start of the trimmed text for a share typed without a scheme; after
    // the two backslashes of a Windows share, where a backslash also ends the
    // host part. Any slashes after that are skipped: "//user:password@server".
    const qsizetype end = address.size();
    qsizetype start = 0;
    while (start < end) {
        const char32_t c = address[start].isHighSurrogate() && start + 1 < end
                               ? QChar::surrogateToUcs4(address[start], address[start + 1])
                               : address[start].unicode();
        if (!isLeadingJunk(c))
            break;
        start += c > 0xFFFF ? 2 : 1;
    }
    const bool windows = address.mid(start, 2) == QLatin1String("\\\\");
    if (windows) {
        start += 2;
    } else {
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
        start += scheme.match(address.mid(start)).capturedLength();
    }
    while (start < end && (address[start] == QLatin1Char('/') || (windows && address[start] == QLatin1Char('\\'))))
        ++start;
    auto ends = [&](qsizetype i) {
        const QChar c = address[i];
        return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')
               || (windows && c == QLatin1Char('\\'));
    };
    // "[" after an at sign opens an IPv6 host, whose colons and zone are its own.
    auto opensHost = [&](qsizetype i) { return address[i] == QLatin1Char('[') && i > start && isAt(address[i - 1]); };
    // A password is whatever follows the first colon of the host part, up to
    // an at sign. The colon must come before the host part ends (else it is a
    // path's) and before any at sign (else it is the host's, and what is left
    // once a password is gone has none to find).
    qsizetype colon = -1, colonLength = 0;
    for (qsizetype i = start; i < end && !ends(i); ++i) {
        if (opensHost(i) || isAt(address[i]))
            break;
        if ((colonLength = colonAt(address, i))) {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        return address;
    qsizetype firstAt = colon + colonLength;
    while (firstAt < end && !isAt(address[firstAt]))
        ++firstAt;
    if (firstAt >= end)
        return address;
    // A password typed as is may hold "/", "?", "#" or "[": the user part runs
    // to the last at sign before the host part that follows the first one.
    qsizetype at = firstAt;
    for (qsizetype i = firstAt + 1; i < end && !ends(i) && !opensHost(i); ++i)
        if (isAt(address[i]))
            at = i;
    return address.left(colon) + address.mid(at);
}

// A text as a URL reader takes it: `url`, in which index i stands for index
// i + shift of the text (a negative one for what was put in front).
struct Reading {
    QString url;
    qsizetype shift = 0;
};

// The text as the parser reads it: trimmed, a Windows share made an smb URL,
// and "smb://" put in front of a share typed without a scheme.
Reading parserReading(const QString& address)
{
    qsizetype start = 0;
    while (start < address.size() && isHorizontalSpace(address[start]))
        ++start;
    Reading reading{trimHorizontal(address), start};
    if (reading.url.startsWith(QLatin1String("\\\\"))) {
        reading.url = QStringLiteral("smb:") + reading.url.replace(QLatin1Char('\\'), QLatin1Char('/'));
        reading.shift -= 4;
    }
    if (!reading.url.contains(QLatin1String("://"))) {
        reading.url.prepend(QStringLiteral("smb://"));
        reading.shift -= 6;
    }
    return reading;
}

// Where a URL reader finds a password, from its colon to its at sign. The
// reader's rule is plain ASCII: the authority follows "scheme://" up to the
// first "/", "?" or "#", its user part ends at the first "@", and the password
// starts after the user part's first ":". A text the typed rule reads
// otherwise (a fullwidth "＠" ahead of an ASCII "user:pw@") would keep a
// password for whatever reads it back as a URL.
std::optional<std::pair<qsizetype, qsizetype>> passwordSpan(const Reading& reading)
{
    const QString& whole = reading.url;
    const QUrl url(whole, QUrl::StrictMode);
    if (!url.isValid() || url.password().isEmpty())
        return std::nullopt;
    const qsizetype from = (url.scheme().isEmpty() ? 0 : url.scheme().size() + 1) + 2;
    if (whole.mid(from - 2, 2) != QLatin1String("//"))
        return std::nullopt;
    qsizetype to = from;
    while (to < whole.size() && !QStringView(u"/?#").contains(whole[to]))
        ++to;
    const qsizetype at = whole.indexOf(QLatin1Char('@'), from);
    const qsizetype colon = whole.indexOf(QLatin1Char(':'), from);
    if (at < 0 || at >= to || colon < 0 || colon >= at || colon + reading.shift < 0)
        return std::nullopt;
    return std::pair{colon + reading.shift, at + reading.shift};
}

} // namespace

QString withoutPassword(const QString& address)
{
    // Each pass takes out at least one character, so this ends; it ends where
    // neither the typed rule nor a URL reader finds anything more, whether it
    // reads the text as it is, behind "smb://", or as the parser does.
    QString text = address;
    for (;;) {
        QString next = withoutTypedPassword(text);
        for (int way = 0; way < 3; ++way) {
            const Reading reading = way == 0   ? Reading{next, 0}
                                    : way == 1 ? Reading{QStringLiteral("smb://") + next, -6}
                                               : parserReading(next);
            if (const auto span = passwordSpan(reading))
                next.remove(span->first, span->second - span->first);
        }
        if (next == text)
            return text;
        text = std::move(next);
    }
}

std::optional<Target> parse(const QString& address)
{
    if (trimHorizontal(address).isEmpty())
        return std::nullopt;
    const QString text = parserReading(address).url;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    if (hostile(url.host()) || hostile(url.userName()))
        return std::nullopt;
    // The text kept and shown must be this very place without its password:
    // where the URL finds something else (a password holding "/" or "#" read as
    // a port and a path, a "%3A" read as part of the user name), the address
    // means two things and is refused.
    const QString shown = withoutPassword(text);
    QUrl bare = url;
    bare.setPassword(QString());
    if (QUrl(shown, QUrl::StrictMode) != bare)
        return std::nullopt;
    Target target;
    target.url = url;
    target.scheme = url.scheme().toLower();
    target.text = shown;
    target.action = actionFor(target.scheme);
    return target;
}

QString mountUri(const Target& target)
{
    QUrl url = target.url;
    const QString& s = target.scheme;
    if (s == QLatin1String("cifs"))
        url.setScheme(QStringLiteral("smb"));
    else if (s == QLatin1String("http") || s == QLatin1String("webdav"))
        url.setScheme(QStringLiteral("dav"));
    else if (s == QLatin1String("https") || s == QLatin1String("webdavs"))
        url.setScheme(QStringLiteral("davs"));
    else
        url.setScheme(s);
    url.setPassword(QString()); // handed to the mount operation, never in the URI
    return QString::fromLatin1(url.toEncoded());
}

QString sessionTarget(const Target& target)
{
    const QString user = target.url.userName();
    return (user.isEmpty() ? QString() : user + QLatin1Char('@')) + target.url.host();
}

std::optional<std::vector<std::string>> sessionArguments(const Target& target)
{
    if (target.url.host().isEmpty())
        return std::nullopt;
    const bool ssh = target.scheme == QLatin1String("ssh");
    std::vector<std::string> argv{ssh ? "/usr/bin/ssh" : "/usr/bin/sftp"};
    if (target.url.port() >= 0) {
        argv.push_back(ssh ? "-p" : "-P");
        argv.push_back(std::to_string(target.url.port()));
    }
    // The target can never be read as an option, whatever it holds.
    argv.push_back("--");
    argv.push_back(sessionTarget(target).toStdString());
    return argv;
}

std::string shellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::optional<std::string> writeSessionScript(const std::string& scheme, const std::vector<std::string>& argv)
{
    // The same private folder as the single-instance socket: a runtime folder
    // that others can enter is passed over.
    const std::optional<std::string> folder = PrivateTemp::runtimeRoot();
    if (!folder)
        return std::nullopt;
    std::string path = *folder + "/tarvelo-" + scheme + "-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text = "#!/bin/sh\nrm -f " + shellQuote(path) + "\nexec";
    for (const std::string& arg : argv)
        text += " " + shellQuote(arg);
    text += "\n";
    bool ok = ::fchmod(fd, 0700) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? size_t(n) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

void connect(const QString& address, const Status& status, const Navigate& navigate)
{
    if (trimHorizontal(address).isEmpty()) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    const std::optional<Target> target = parse(address);
    if (!target) {
        report(status, Lang::text("Invalid address", "Adresse invalide"));
        return;
    }
    switch (target->action) {
    case Action::Mount:
        report(status, Lang::text("Connecting…", "Connexion…"));
        NetworkMount::start(mountUri(*target), target->url.userName(), target->url.password(),
                            [status, navigate](const NetworkMount::Result& result) {
                                if (result.code != 0) {
                                    report(status, Lang::text("Connection failed (code ", "Échec de la connexion (code ")
                                                       + QString::number(result.code) + QLatin1Char(')'));
                                    return;
                                }
                                if (!result.path) {
                                    if (navigate)
                                        navigate(networkMountsFolder());
                                    return;
                                }
                                report(status, Lang::text("Mounted: ", "Monté : ") + pathText(*result.path));
                                if (navigate)
                                    navigate(*result.path);
                            });
        return;
    case Action::Session: {
        const std::optional<std::vector<std::string>> argv = sessionArguments(*target);
        if (!argv) {
            report(status, Lang::text("Missing host", "Hôte manquant"));
            return;
        }
        const QString where = sessionTarget(*target);
        if (openSession && openSession(target->scheme + QStringLiteral("://") + where, *argv)) {
            report(status, Lang::text("Session opened in the pane: ", "Session ouverte dans le panneau : ") + where);
            return;
        }
        runInTerminal(*target, *argv, status);
        return;
    }
    case Action::Open: {
        const QByteArray scheme = target->scheme.toUtf8();
        GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.constData());
        if (!app) {
            report(status, Lang::text("No app for “", "Aucune appli pour « ") + target->scheme
                               + Lang::text("://” (remote desktop: install Windows App)",
                                            ":// » (bureau à distance : installer Windows App)"));
            Platform::DesktopServices::instance().beep();
            return;
        }
        g_object_unref(app);
        Platform::DesktopServices::instance().openUrl(target->url);
        report(status, Lang::text("Opened: ", "Ouvert : ") + target->text);
        return;
    }
    }
}

} // namespace NetworkTool
