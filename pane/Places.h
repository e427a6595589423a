#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The user's standard folders, the mounted volumes and the recent files, for the
// home screen and the navigation pane. Every list is computed anew at each call
// and tests the file system, so callers run them off the main thread.
namespace Places {

struct Standard {
    QString title;
    std::string path;
    QString symbol; // the symbol the navigation pane shows beside the title
};

struct Volume {
    QString name;
    std::string path;
    bool network = false;
};

// Where the standard folders are: the home folder and the XDG user folders.
struct Folders {
    std::string home, desktop, documents, downloads, pictures, music, videos, applications;
};
Folders userFolders();
// Where standard() looks; tests replace it.
extern std::function<Folders()> folders;

// The eight candidates in their order, titled in the interface language.
std::vector<Standard> candidates(const Folders& folders);
// The candidates that exist as folders (a link to a folder counts). A user folder
// that the XDG settings point at the home folder itself is switched off.
std::vector<Standard> standard(const Folders& folders);
std::vector<Standard> standard();

// The volumes of a mountinfo text that a user would call disks: the root file
// system, what is mounted under /media, /run/media/<user>, /mnt or the home
// folder, and network shares wherever they are; never the system's own mounts
// nor anything inside a hidden folder. `labels` maps a device path to its file
// system label ("/dev/sdb1" -> "USB KEY"). A mount point listed twice is
// listed once, where its latest mount is.
std::vector<Volume> volumesFrom(const std::string& mountinfo, const std::map<std::string, std::string>& labels,
                                const std::string& home, const std::string& user);
std::vector<Volume> volumes();
// The mount table read by volumes(); tests replace it.
extern std::function<std::string()> mountInfo;
// The folder that stands for the mounted volumes: the first of
// /run/media/<user>, /media/<user>, /media and /mnt that holds one of
// `volumes` (which exist, being mounted); none when none does, and the caller
// shows the home screen's Disks section instead. udisks mounts under the first
// two, Debian makes /media/<user> only at the first removable mount, and older
// systems and hand-made mounts use the last two.
std::optional<std::string> volumesFolder(const std::vector<Volume>& volumes, const std::string& user);
// The same for the mounts of mountInfo(); reads no user path.
std::optional<std::string> volumesFolder();
// File system labels by device, from /dev/disk/by-label.
std::map<std::string, std::string> labels();

// The stored paths that exist (a broken link exists), in stored order, duplicates kept.
std::vector<std::string> existing(const std::vector<std::string>& stored);

} // namespace Places
