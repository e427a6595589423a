#include "core/SettingsStore.h"

#include "core/JsonSettingsFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a descriptor on `path` itself, never through a final symbolic link,
// without waiting on a FIFO; -1 when that fails.
int openNoFollow(const QString& path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Gives `path` the private `mode`, but only when it is of `type` (S_IFDIR or
// S_IFREG) and ours; it is never reached through a link, so a link to somebody
// else's folder or file is left as it is.
void makePrivate(const QString& path, mode_t type, mode_t mode)
{
    const int fd = openNoFollow(path, type == S_IFDIR ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
    ::close(fd);
}

// The configuration folder holds only our own files: it is made private.
void makeFolderPrivate(const QString& folder) { makePrivate(folder, S_IFDIR, 0700); }

// The file is private (0600) whatever mode it was given elsewhere; the save
// keeps an existing file's mode.
void makeFilePrivate(const QString& path) { makePrivate(path, S_IFREG, 0600); }

// The folder is private (0700) and the file 0600 from its first byte on:
// QSettings saves through QSaveFile, which keeps an existing file's permissions.
void prepareFile(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    makeFolderPrivate(folder);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        static const char empty[] = "{}\n";
        [[maybe_unused]] ssize_t written = ::write(fd, empty, sizeof empty - 1);
        ::close(fd);
    }
}

// What the store may do with its path.
struct Target {
    QString file;         // the file read and written: the path, or a link's checked target
    bool linked = false;  // the path is a symbolic link
    bool writable = true; // false: the file is only read (or not at all), changes stay in memory
    QString refusal;      // why not, for standard error
};

// A settings file reached through a symbolic link (a managed dotfile) is read
// and written through the link only when the link ends at a regular file of
// ours; anything else (a missing target, another user's file, a folder, a
// device) is never created, written or moved.
Target examine(const QString& path)
{
    Target target;
    target.file = path;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return target; // missing: made when first written
    if (S_ISREG(st.st_mode))
        return target;
    if (!S_ISLNK(st.st_mode)) {
        target.file.clear(); // a folder, a FIFO or a device: not even read
        target.writable = false;
        target.refusal = QStringLiteral("it is not a regular file");
        return target;
    }
    target.linked = true;
    struct stat end {};
    if (::stat(name.constData(), &end) != 0) {
        target.writable = false;
        target.refusal = QStringLiteral("it is a link to nothing");
        return target;
    }
    if (!S_ISREG(end.st_mode) || end.st_uid != ::geteuid()) {
        target.writable = false;
        target.refusal = QStringLiteral("it is a link to something other than a file of yours");
        if (!S_ISREG(end.st_mode))
            target.file.clear(); // not even read: it could be a FIFO or a device
        return target;
    }
    target.file = QFileInfo(path).canonicalFilePath();
    return target;
}

// True when the file holds a settings object (or nothing at all).
bool readable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // missing or closed to us: nothing to keep
    QSettings::SettingsMap parsed;
    return JsonSettingsFormat::read(file, parsed);
}

// The settings file itself holding something other than a settings object is
// moved aside under a dated name before anything is written over it, and the
// user is told once, on standard error.
bool keepUnreadable(const QString& path)
{
    const QString kept =
        path + QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(path, kept)) {
        std::fprintf(stderr, "tarvelo: the settings file %s could not be read; it was kept as %s\n",
                     QFile::encodeName(path).constData(), QFile::encodeName(kept).constData());
        return true;
    }
    std::fprintf(stderr, "tarvelo: the settings file %s could not be read and could not be kept aside\n",
                 QFile::encodeName(path).constData());
    return false;
}

QVariantMap readAll(QSettings& file)
{
    QVariantMap out;
    for (const QString& key : file.allKeys())
        out.insert(key, file.value(key));
    return out;
}

} // namespace

SettingsStore::SettingsStore(QString path) : path_(std::move(path))
{
    Target target = examine(path_);
    if (!target.file.isEmpty() && !readable(target.file)) {
        // Only the settings file itself is ever renamed; a linked file that is
        // not a settings object is left alone, and so are our changes.
        if (target.linked || !target.writable) {
            target.writable = false;
            target.refusal = QStringLiteral("it is a link to a file that holds no settings");
            target.file.clear();
        } else if (!keepUnreadable(target.file)) {
            target.writable = false;
        }
    }
    if (!target.refusal.isEmpty())
        std::fprintf(stderr, "tarvelo: the settings file %s is not used (%s); changes are kept until Tarvelo quits\n",
                     QFile::encodeName(path_).constData(), target.refusal.toLocal8Bit().constData());
    filePath_ = target.file;
    writable_ = target.writable;
    if (!filePath_.isEmpty()) {
        QSettings file(filePath_, JsonSettingsFormat::format());
        memory_ = readAll(file);
    }
    writer_ = std::thread([this] { writerLoop(); });
}

SettingsStore::~SettingsStore()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

QVariant SettingsStore::value(const QString& key) const
{
    std::lock_guard guard(lock_);
    return memory_.value(key);
}

bool SettingsStore::contains(const QString& key) const
{
    std::lock_guard guard(lock_);
    return memory_.contains(key);
}

void SettingsStore::apply(QVariantMap& map, const Change& change)
{
    if (change.second.isValid())
        map.insert(change.first, change.second);
    else
        map.remove(change.first);
}

void SettingsStore::set(const QString& key, const QVariant& value)
{
    Change change{key, JsonSettingsFormat::normalized(value)};
    {
        std::lock_guard guard(lock_);
        apply(memory_, change);
        pending_.push_back(std::move(change));
    }
    wake_.notify_one();
}

void SettingsStore::sync()
{
    std::unique_lock guard(lock_);
    reloadRequested_ = true;
    wake_.notify_one();
    idle_.wait(guard, [this] { return pending_.empty() && !reloadRequested_ && !writing_; });
}

void SettingsStore::waitUntilIdle()
{
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return pending_.empty() && !reloadRequested_ && !writing_; });
}

bool SettingsStore::waitUntilIdle(std::chrono::milliseconds bound)
{
    std::unique_lock guard(lock_);
    return idle_.wait_for(guard, bound, [this] { return pending_.empty() && !reloadRequested_ && !writing_; });
}

void SettingsStore::writerLoop()
{
    // The file object lives on this thread only; no other thread touches it.
    std::optional<QSettings> file;
    if (writable_)
        file.emplace(filePath_, JsonSettingsFormat::format());
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || reloadRequested_ || !pending_.empty(); });
        if (stopping_ && pending_.empty())
            break;
        std::vector<Change> batch;
        batch.swap(pending_);
        reloadRequested_ = false;
        writing_ = true;
        guard.unlock();

        if (!file) {
            // Nothing is written: memory already holds every change.
            guard.lock();
            writing_ = false;
            idle_.notify_all();
            continue;
        }
        if (!batch.empty() && !QFileInfo::exists(filePath_))
            prepareFile(filePath_);
        makeFilePrivate(filePath_);
        for (const Change& change : batch) {
            if (change.second.isValid())
                file->setValue(change.first, change.second);
            else
                file->remove(change.first);
        }
        file->sync();
        makeFilePrivate(filePath_);
        QVariantMap fresh = readAll(*file);

        guard.lock();
        for (const Change& change : pending_)
            apply(fresh, change); // made while the file was being written
        memory_ = std::move(fresh);
        writing_ = false;
        idle_.notify_all();
    }
}
