#include "core/SettingsStore.h"

#include "core/JsonSettingsFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder is private (0700) and the file 0600 from its first byte on:
// QSettings saves through QSaveFile, which keeps an existing file's permissions.
void prepareFile(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        static const char empty[] = "{}\n";
        [[maybe_unused]] ssize_t written = ::write(fd, empty, sizeof empty - 1);
        ::close(fd);
    }
}

// The file that is really written: a store reached through a symbolic link
// (a managed dotfile) is written through the link, never over it.
QString resolved(const QString& path)
{
    QFileInfo info(path);
    for (int hops = 0; hops < 16 && info.isSymLink(); ++hops) {
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            break;
        info.setFile(target);
    }
    return info.absoluteFilePath();
}

// A file that holds something other than a settings object is moved aside
// under a dated name before anything is written over it, and the user is told
// once, on standard error.
void keepUnreadable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QSettings::SettingsMap parsed;
    if (JsonSettingsFormat::read(file, parsed))
        return;
    file.close();
    const QString kept =
        path + QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(path, kept))
        std::fprintf(stderr, "tarvelo: the settings file %s could not be read; it was kept as %s\n",
                     QFile::encodeName(path).constData(), QFile::encodeName(kept).constData());
    else
        std::fprintf(stderr, "tarvelo: the settings file %s could not be read and could not be kept aside\n",
                     QFile::encodeName(path).constData());
}

QVariantMap readAll(QSettings& file)
{
    QVariantMap out;
    for (const QString& key : file.allKeys())
        out.insert(key, file.value(key));
    return out;
}

} // namespace

SettingsStore::SettingsStore(QString path) : path_(std::move(path)), filePath_(resolved(path_))
{
    keepUnreadable(filePath_);
    {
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

void SettingsStore::writerLoop()
{
    // The file object lives on this thread only; no other thread touches it.
    QSettings file(filePath_, JsonSettingsFormat::format());
    const QByteArray fileName = QFile::encodeName(filePath_);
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

        if (!batch.empty() && !QFileInfo::exists(filePath_))
            prepareFile(filePath_);
        // The file is private, whatever mode it was given elsewhere; the save
        // keeps an existing file's mode.
        ::chmod(fileName.constData(), 0600);
        for (const Change& change : batch) {
            if (change.second.isValid())
                file.setValue(change.first, change.second);
            else
                file.remove(change.first);
        }
        file.sync();
        ::chmod(fileName.constData(), 0600);
        QVariantMap fresh = readAll(file);

        guard.lock();
        for (const Change& change : pending_)
            apply(fresh, change); // made while the file was being written
        memory_ = std::move(fresh);
        writing_ = false;
        idle_.notify_all();
    }
}
