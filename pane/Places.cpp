// GIO first: its headers use the word that Qt defines as a macro for signals.
#include <gio/gunixmounts.h>

#include "pane/Places.h"

#include "core/Lang.h"
#include "core/MountTable.h"
#include "core/PathText.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "pane/NetworkMounts.h"

#include <QStandardPaths>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <pwd.h>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isFolder(const std::string& path)
{
    // stat follows links, so a link counts as what it points to; a broken link or an unreachable
    // path makes the call fail and is no folder.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeBytes()
{
    // A HOME that is set but empty counts as unset. The password database comes next, and the root
    // folder is the last resort.
    if (const char* home = ::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()))
        return pw->pw_dir;
    return "/";
}

std::string userName()
{
    if (const passwd* pw = ::getpwuid(::getuid()))
        return pw->pw_name;
    // Without an account entry the name is empty, and volumesFolder then leaves out the folders
    // named after the user.
    return {};
}

std::string location(QStandardPaths::StandardLocation which)
{
    return pathBytes(QStandardPaths::writableLocation(which));
}

bool startsWith(const std::string& path, const std::string& prefix)
{
    // The path must be longer than the prefix, so a folder is never inside itself. Callers end the
    // prefix with a slash: "/mnt/" accepts "/mnt/usb" but neither "/mnt/" nor "/mnt2/usb".
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// A mount point inside a folder whose name starts with "." was hidden on purpose.
bool inHiddenFolder(const std::string& path)
{
    // The last component counts too: "/mnt/.keep" is hidden like "/home/ann/.cache/m", while the
    // dot in "/mnt/a.b" follows no slash and does not matter.
    return path.find("/.") != std::string::npos;
}

std::string readMountInfo()
{
    std::ifstream file("/proc/self/mountinfo");
    std::ostringstream text;
    // Files under /proc report a size of 0, so the text is read to its end rather than by size. If
    // the file cannot be opened, the result is empty and no volumes are listed.
    text << file.rdbuf();
    return text.str();
}

// udev writes unsafe label bytes as "\xHH".
std::string decodeLabel(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // Both digits must be there and be hexadecimal, which also keeps stoi from throwing. In
        // "USB\x20KEY" the backslash is at 3: "20" gives 32, a space, i moves to 6 and the loop
        // goes on at 7 with "K". An incomplete escape is copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && isxdigit((unsigned char)name[i + 2])
            && isxdigit((unsigned char)name[i + 3])) {
            out += char(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

} // namespace

namespace Places {

std::function<std::string()> mountInfo = readMountInfo;
std::function<Folders()> folders = userFolders;

Folders userFolders()
{
    Folders f;
    f.home = homeBytes();
    f.desktop = location(QStandardPaths::DesktopLocation);
    f.documents = location(QStandardPaths::DocumentsLocation);
    f.downloads = location(QStandardPaths::DownloadLocation);
    f.pictures = location(QStandardPaths::PicturesLocation);
    f.music = location(QStandardPaths::MusicLocation);
    f.videos = location(QStandardPaths::MoviesLocation);
    // The desktop's applications are the entries of this folder.
    f.applications = "/usr/share/applications";
    return f;
}

std::vector<Standard> candidates(const Folders& f)
{
    // Home has to stay first, because standard() exempts the first entry from its comparison with
    // the home folder.
    return {
        {Lang::text("Home", "Départ"), f.home, QStringLiteral("house")},
        {Lang::text("Desktop", "Bureau"), f.desktop, QStringLiteral("menubar.dock.rectangle")},
        {Lang::text("Documents", "Documents"), f.documents, QStringLiteral("doc")},
        {Lang::text("Downloads", "Téléchargements"), f.downloads, QStringLiteral("arrow.down.circle")},
        {Lang::text("Pictures", "Images"), f.pictures, QStringLiteral("photo")},
        {Lang::text("Music", "Musique"), f.music, QStringLiteral("music.note")},
        {Lang::text("Movies", "Vidéos"), f.videos, QStringLiteral("film")},
        {Lang::text("Applications", "Applications"), f.applications, QStringLiteral("square.grid.3x3")},
    };
}

std::vector<Standard> standard(const Folders& folders)
{
    std::vector<Standard> out;
    bool first = true;
    for (Standard& c : candidates(folders)) {
        // With the home at /home/ann and the music folder also set to /home/ann, Music is dropped
        // instead of showing the home folder twice. Home itself would always match, hence the test
        // on `first`.
        const bool disabled = !first && Sys::standardize(c.path) == Sys::standardize(folders.home);
        first = false;
        if (!disabled && isFolder(c.path))
            out.push_back(std::move(c));
    }
    return out;
}

// An empty `folders` function falls back to the real user folders.
std::vector<Standard> standard() { return standard(folders ? folders() : userFolders()); }

std::vector<Volume> volumesFrom(const std::string& mountinfo, const std::map<std::string, std::string>& labels,
                                const std::string& home, const std::string& user)
{
    std::vector<Volume> out;
    const std::string runMedia = "/run/media/" + user + "/";
    for (const MountTable::Mount& m : MountTable::parse(mountinfo)) {
        const std::string& point = m.mountPoint;
        if (point.empty() || point[0] != '/')
            continue;
        const bool network = NetworkMounts::isRemoteType(m.type);
        // The root is accepted before the system checks below, so they cannot drop it.
        bool shown = point == "/";
        if (!shown) {
            if (g_unix_is_mount_path_system_internal(point.c_str()) || g_unix_is_system_fs_type(m.type.c_str())
                || g_unix_is_system_device_path(m.source.c_str()) || inHiddenFolder(point))
                continue;
            // A network share is shown wherever it is mounted, though only once it has passed the
            // checks above. Other mounts need one of these prefixes, so a disk on /data is left
            // out.
            shown = network || startsWith(point, "/media/") || startsWith(point, runMedia)
                    || startsWith(point, "/mnt/") || (home != "/" && startsWith(point, home + "/"));
        }
        if (!shown)
            continue;
        Volume v;
        v.path = point;
        v.network = network;
        const auto label = labels.find(m.source);
        // Labels are looked up by the mount's source as the table spells it. With no label, or an
        // empty one, the folder name serves: /mnt/backup shows as "backup".
        v.name = label != labels.end() && !label->second.empty() ? VisibleText::path(label->second)
                                                                 : VisibleText::path(Sys::lastComponent(point));
        // The latest mount on a point hides the earlier ones.
        std::erase_if(out, [&](const Volume& o) { return o.path == point; });
        // A repeated mount point takes the place of its latest mount: /mnt/a, /mnt/b, /mnt/a gives
        // b, then a.
        out.push_back(std::move(v));
    }
    return out;
}

std::optional<std::string> volumesFolder(const std::vector<Volume>& volumes, const std::string& user)
{
    std::vector<std::string> candidates;
    // An empty name, or one with a slash, would not form a single folder below /run/media or
    // /media, so only the shared folders are tried then.
    if (!user.empty() && user.find('/') == std::string::npos)
        candidates = {"/run/media/" + user, "/media/" + user};
    candidates.insert(candidates.end(), {"/media", "/mnt"});
    // Folders are the outer loop, so their order decides, not that of the volumes. For user ann,
    // with /mnt/data listed before /media/ann/KEY, the answer is /media/ann. The per-user folder
    // must come before /media, which would match the same volume.
    for (const std::string& folder : candidates)
        for (const Volume& v : volumes)
            if (startsWith(v.path, folder + "/"))
                return folder;
    return std::nullopt;
}

std::optional<std::string> volumesFolder()
{
    // Labels only name the volumes: the paths are all this needs.
    const std::string user = userName();
    // The same user name goes to both calls, so a volume accepted under /run/media/<user> is also
    // found there when the folder is chosen.
    return volumesFolder(volumesFrom(mountInfo ? mountInfo() : std::string(), {}, homeBytes(), user), user);
}

std::map<std::string, std::string> labels()
{
    std::map<std::string, std::string> out;
    const std::string folder = "/dev/disk/by-label";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        char resolved[PATH_MAX];
        // Each entry is a link to a device, and its resolved path is the key, to match the source
        // in the mount table. A link that does not resolve is skipped; if two labels lead to one
        // device, the last one read wins.
        if (::realpath((folder + "/" + name).c_str(), resolved))
            out[resolved] = decodeLabel(name);
    }
    ::closedir(dir);
    return out;
}

std::vector<Volume> volumes()
{
    // An empty `mountInfo` function counts as an empty mount table, which gives no volumes.
    return volumesFrom(mountInfo ? mountInfo() : std::string(), labels(), homeBytes(), userName());
}

std::vector<std::string> existing(const std::vector<std::string>& stored)
{
    std::vector<std::string> out;
    // Empty strings are skipped before the file system is asked.
    for (const std::string& path : stored)
        if (!path.empty() && Sys::stat(path))
            out.push_back(path);
    return out;
}

} // namespace Places
