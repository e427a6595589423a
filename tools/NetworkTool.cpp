#include "tools/NetworkTool.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "core/VisibleText.h"
#include "platform/DesktopServices.h"
#include "platform/OpenWith.h"
#include "platform/PrivateTemp.h"
#include "platform/TerminalLauncher.h"
#include "tools/NetworkAddress.h"
#include "tools/NetworkMount.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace NetworkTool {

namespace {

const QString key = QStringLiteral("NetPlaces");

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

// Hands the address, without its password, to the application of its scheme;
// the status says what came of it only once that is known.
void openInApplication(const Target& target, const Status& status)
{
    Platform::DesktopServices::instance().openUri(
        openUri(target), [status, scheme = target.scheme, text = target.text](const OpenWith::Outcome& outcome) {
            switch (outcome.kind) {
            case OpenWith::Outcome::Kind::opened:
                report(status, Lang::text("Opened: ", "Ouvert : ") + text);
                return;
            case OpenWith::Outcome::Kind::noApplication:
                report(status, Lang::text("No app for “", "Aucune appli pour « ") + scheme
                                   + Lang::text("://” (remote desktop: install Windows App)",
                                                ":// » (bureau à distance : installer Windows App)"));
                break;
            case OpenWith::Outcome::Kind::failed:
                // The system's words may span lines: the status line keeps to one.
                report(status, Lang::text("Could not open “", "Impossible d'ouvrir « ") + text
                                   + Lang::text("”: ", " » : ") + VisibleText::of(outcome.reason.simplified()));
                break;
            }
            Platform::DesktopServices::instance().beep();
        });
}

} // namespace

bool unsafeForAProgram(const QString& part)
{
    if (part.startsWith(QLatin1Char('-')))
        return true;
    for (QChar c : part)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    return false;
}

namespace {

// The elements of the stored "NetPlaces" value. A value that is not a list is
// taken as a list holding it alone, so that it is shown if it is a place and
// kept either way; a null holds nothing to keep.
QVariantList storedElements()
{
    const QVariant value = Settings::value(key);
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return {};
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return {value};
}

// The place an element holds: a text that splits at its one tab into a name and
// an address. Nothing for any other element, which is kept but not listed.
std::optional<Place> placeOf(const QVariant& element)
{
    if (element.typeId() != QMetaType::QString)
        return std::nullopt;
    const QStringList parts = element.toString().split(QLatin1Char('\t'));
    if (parts.size() != 2)
        return std::nullopt;
    // Read as a typed address is: what an earlier version stored with a
    // password, or in another form of the same place, comes back rebuilt; a
    // place saved without a name took the address as its name, which is rebuilt
    // with it. A text that cannot be read stays as it is.
    const std::optional<QString> url = storedAddress(parts[1]);
    if (!url)
        return Place{parts[0], parts[1]};
    return Place{parts[0] == parts[1] ? *url : parts[0], *url};
}

std::vector<Place> placesOf(const QVariantList& elements)
{
    std::vector<Place> out;
    for (const QVariant& element : elements)
        if (std::optional<Place> place = placeOf(element))
            out.push_back(std::move(*place));
    return out;
}

} // namespace

std::vector<Place> parse(const QStringList& stored)
{
    QVariantList elements;
    for (const QString& entry : stored)
        elements << entry;
    return placesOf(elements);
}

std::vector<Place> places() { return placesOf(storedElements()); }

void setPlaces(const std::vector<Place>& list)
{
    // The stored elements that are not places are written back as they stand,
    // each right after the place it followed. The places kept are found in the
    // stored order; an element whose place is gone follows the nearest earlier
    // place that is kept, or leads the list.
    const QVariantList before = storedElements();
    QVariantList leading;
    std::vector<Place> old;
    std::vector<QVariantList> following;
    for (const QVariant& element : before) {
        if (std::optional<Place> place = placeOf(element)) {
            old.push_back(std::move(*place));
            following.emplace_back();
        } else {
            (old.empty() ? leading : following.back()) << element;
        }
    }
    std::vector<std::optional<size_t>> match(list.size());
    for (size_t i = 0, next = 0; i < list.size(); ++i)
        for (size_t at = next; at < old.size(); ++at)
            if (old[at] == list[i]) {
                match[i] = at;
                next = at + 1;
                break;
            }
    std::vector<bool> kept(old.size(), false);
    for (const std::optional<size_t>& at : match)
        if (at)
            kept[*at] = true;
    QVariantList* into = &leading;
    for (size_t at = 0; at < old.size(); ++at) {
        if (kept[at])
            into = &following[at];
        else
            *into << following[at];
    }

    QVariantList stored = leading;
    for (size_t i = 0; i < list.size(); ++i) {
        const Place& place = list[i];
        const std::optional<QString> url = storedAddress(place.url);
        if (!url) {
            // A stored text that cannot be read is written back exactly as it
            // stood; any other is not stored at all.
            const QString entry = place.name + QLatin1Char('\t') + place.url;
            if (std::any_of(before.cbegin(), before.cend(), [&](const QVariant& element) {
                    return element.typeId() == QMetaType::QString && element.toString() == entry;
                }))
                stored << entry;
        } else {
            QString name = place.name == place.url ? *url : place.name;
            name.replace(QLatin1Char('\t'), QLatin1Char(' '));
            stored << name + QLatin1Char('\t') + *url;
        }
        if (match[i])
            stored << following[*match[i]];
    }
    Settings::set(key, stored);
}

bool connectable(const Place& place) { return storedAddress(place.url).has_value(); }

QString shownName(const Place& place)
{
    if (connectable(place) || place.name != place.url)
        return place.name;
    return Lang::text("Unreadable address", "Adresse illisible");
}

QString shownAddress(const Place& place)
{
    return connectable(place) ? place.url : Lang::text("Cannot be connected", "Connexion impossible");
}

std::optional<Target> parse(const QString& address)
{
    const std::optional<NetworkAddress::Address> read = NetworkAddress::read(address);
    if (!read)
        return std::nullopt;
    Target target;
    target.scheme = read->scheme.toLower();
    target.user = NetworkAddress::percentDecoded(read->user);
    target.password = read->password;
    // A program takes an IPv6 address without its brackets, its zone decoded.
    target.host = read->host.startsWith(QLatin1Char('['))
                      ? NetworkAddress::percentDecoded(read->host.mid(1, read->host.size() - 2))
                      : read->host;
    target.port = read->port.isEmpty() ? -1 : read->port.toInt();
    target.text = read->text();
    target.action = actionFor(target.scheme);
    if (unsafeForAProgram(target.host) || unsafeForAProgram(target.user))
        return std::nullopt;
    // A session without a host is told so when connecting; nothing else is a
    // place without one.
    if (target.host.isEmpty() && target.action != Action::Session)
        return std::nullopt;
    return target;
}

std::optional<QString> storedAddress(const QString& address)
{
    const std::optional<Target> target = parse(address);
    if (!target || target->host.isEmpty())
        return std::nullopt;
    return target->text;
}

namespace {

// The kept text read back into its parts, encoded as a URI under `scheme`.
QString encodedUri(const Target& target, const QString& scheme)
{
    const std::optional<NetworkAddress::Address> read = NetworkAddress::read(target.text);
    return read ? read->uri(scheme) : QString();
}

} // namespace

QString mountUri(const Target& target)
{
    const QString& s = target.scheme;
    if (s == QLatin1String("cifs"))
        return encodedUri(target, QStringLiteral("smb"));
    if (s == QLatin1String("http") || s == QLatin1String("webdav"))
        return encodedUri(target, QStringLiteral("dav"));
    if (s == QLatin1String("https") || s == QLatin1String("webdavs"))
        return encodedUri(target, QStringLiteral("davs"));
    return encodedUri(target, s);
}

QString openUri(const Target& target) { return encodedUri(target, target.scheme); }

QString sessionTarget(const Target& target)
{
    return (target.user.isEmpty() ? QString() : target.user + QLatin1Char('@')) + target.host;
}

std::optional<std::vector<std::string>> sessionArguments(const Target& target)
{
    if (target.host.isEmpty())
        return std::nullopt;
    const bool ssh = target.scheme == QLatin1String("ssh");
    std::vector<std::string> argv{ssh ? "/usr/bin/ssh" : "/usr/bin/sftp"};
    if (target.port >= 0) {
        argv.push_back(ssh ? "-p" : "-P");
        argv.push_back(std::to_string(target.port));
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
    if (NetworkAddress::trimmed(address).isEmpty()) {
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
        NetworkMount::start(mountUri(*target), target->user, target->password,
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
    case Action::Open:
        openInApplication(*target, status);
        return;
    }
}

} // namespace NetworkTool
