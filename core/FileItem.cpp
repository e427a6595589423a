#include "core/FileItem.h"

#include "core/VisibleText.h"

#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/HiddenList.h"
#include "core/Sys.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <unordered_set>
#include <unistd.h>

FileItem::FileItem(std::string n, std::string p, bool dir, bool package, bool link, bool hidden, int64_t sz,
                   Timestamp d)
    : name(std::move(n)), path(std::move(p)), isDir(dir), isPackage(package), isLink(link), isHidden(hidden),
      size(sz), date(d)
{
}

const QString* FileItem::sharedKind(QString kind, bool always)
{
    struct Hash {
        size_t operator()(const QString& text) const { return qHash(text); }
    };
    // Names end in every way there is: past this many distinct texts (a
    // folder of made-up endings), a new one is not kept for the rest of the run.
    constexpr size_t keptKinds = 4096;
    // Node-based: the texts never move, so items keep pointers to them.
    static std::unordered_set<QString, Hash> kinds;
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    const auto found = kinds.find(kind);
    if (found != kinds.end())
        return &*found;
    if (kinds.size() >= keptKinds && !always)
        return nullptr;
    return &*kinds.insert(std::move(kind)).first;
}

QString FileItem::kind() const
{
    if (kind_)
        return *kind_;
    QString text = isBrokenLink ? Lang::text("Broken link", "Lien brisé") : Fmt::typeName(name, isDir);
    kind_ = sharedKind(text, false);
    return text;
}

QString FileItem::displayName() const
{
    return VisibleText::path(name);
}

namespace {

// One entry: its status read through the folder's descriptor, without
// following a link (a link's target is read as well).
FileItemPtr makeItem(int dirFd, std::string name, const std::string& prefix)
{
    std::string path = prefix + name;
    const bool dotName = name[0] == '.';
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Still listed, with only what the name tells.
        return std::make_shared<FileItem>(std::move(name), std::move(path), false, false, false, dotName, 0,
                                          Timestamp::none());
    }
    const bool isLink = S_ISLNK(st.st_mode);
    // Linux marks no folder as one document: a folder named like a bundle
    // ("gst.plugin", "Proj.framework") is listed and entered as a folder.
    bool isDir = false;
    Timestamp targetDate;
    bool broken = false;
    if (isLink) {
        struct stat target {};
        const bool found = ::fstatat(dirFd, name.c_str(), &target, 0) == 0;
        broken = !found;
        isDir = found && S_ISDIR(target.st_mode);
        if (found)
            targetDate = Timestamp::fromTimespec(target.st_mtim);
    } else {
        isDir = S_ISDIR(st.st_mode);
    }
    const int64_t size = isDir ? -1 : int64_t(st.st_size);
    auto item = std::make_shared<FileItem>(std::move(name), std::move(path), isDir, false, isLink, dotName, size,
                                           Timestamp::fromTimespec(st.st_mtim));
    item->targetDate = targetDate;
    item->isBrokenLink = broken;
    item->ino = uint64_t(st.st_ino);
    return item;
}

// Entries between two looks at the progress: its count is shown a few times a second.
constexpr size_t progressStep = 1024;

} // namespace

Result<FileItems> FileItem::list(const std::string& dir, ListProgress* progress)
{
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return SysError::fromErrno(errno);
    DIR* stream = ::fdopendir(dirFd);
    if (!stream) {
        const int error = errno;
        ::close(dirFd);
        return SysError::fromErrno(error);
    }
    auto stopped = [progress] { return progress && progress->stopped.load(std::memory_order_relaxed); };
    // The names first: reading the folder is quick, the status of each entry
    // is what costs, and it is read on several threads below.
    std::vector<std::string> names;
    bool hasHiddenFile = false;
    int readError = 0;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(stream);
        if (!entry) {
            readError = errno;
            break;
        }
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (names.size() % progressStep == 0) {
            if (progress)
                progress->count.store(int64_t(names.size()), std::memory_order_relaxed);
            if (stopped()) {
                readError = ECANCELED;
                break;
            }
        }
        names.emplace_back(raw);
        if (names.back() == ".hidden")
            hasHiddenFile = true;
    }
    FileItems items(readError ? 0 : names.size());
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + '/';
    // A cold folder of a million entries spends seconds in the kernel's
    // lookups, which run side by side on several threads.
    const size_t n = items.size();
    const size_t threads = std::clamp<size_t>(n / 16384, 1, 4);
    std::atomic<bool> cancelled{false};
    auto make = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if ((i - from) % progressStep == 0 && stopped()) {
                cancelled = true;
                return;
            }
            items[i] = makeItem(dirFd, std::move(names[i]), prefix);
        }
    };
    Parallel::run(threads, [&](size_t t) { make(n * t / threads, n * (t + 1) / threads); });
    ::closedir(stream);
    if (cancelled)
        readError = ECANCELED;
    if (readError)
        return SysError::fromErrno(readError);
    if (progress)
        progress->count.store(int64_t(items.size()), std::memory_order_relaxed);
    if (hasHiddenFile) {
        const HiddenList hidden = HiddenList::read(Sys::join(dir, ".hidden"));
        for (const FileItemPtr& item : items)
            if (!item->isHidden && hidden.contains(item->name))
                item->isHidden = true;
    }
    return items;
}
