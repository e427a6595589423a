#include "core/Settings.h"

#include "core/JsonSettingsFormat.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex storeLock;
std::unique_ptr<QSettings> store;
QString chosenPath;

QString defaultPath()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarvelo/tarvelo.json");
}

// The folder is private (0700) and the file 0600 from its first byte on:
// QSettings saves through QSaveFile, which keeps an existing file's permissions.
void prepareFile(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::chmod(dir.constData(), 0700);
    int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        static const char empty[] = "{}\n";
        [[maybe_unused]] ssize_t written = ::write(fd, empty, sizeof empty - 1);
        ::close(fd);
    }
}

// set() syncs the file itself. QSettings would also sync later, on the thread
// that made the store (the main thread), and there wait for the file's lock
// while another thread writes and flushes it to disk.
class NoDeferredSync : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::UpdateRequest; }
};

QSettings& settings()
{
    if (!store) {
        if (chosenPath.isEmpty())
            chosenPath = defaultPath();
        store = std::make_unique<QSettings>(chosenPath, JsonSettingsFormat::format());
        store->installEventFilter(new NoDeferredSync(store.get()));
    }
    return *store;
}

bool isInteger(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::ULongLong || t == QMetaType::UInt;
}

} // namespace

namespace Settings {

QVariant value(const QString& key)
{
    std::lock_guard lock(storeLock);
    return settings().value(key);
}

int getInt(const QString& key, int defaultValue)
{
    const QVariant v = value(key);
    if (!isInteger(v))
        return defaultValue;
    const qint64 n = v.toLongLong();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return defaultValue;
    return int(n);
}

bool getBool(const QString& key, bool defaultValue)
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : defaultValue;
}

std::optional<QString> getString(const QString& key)
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> stringList(const QString& key)
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    for (const QVariant& element : v.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        out << element.toString();
    }
    return out;
}

std::optional<QMap<QString, qint64>> intMap(const QString& key)
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QMap<QString, qint64> out;
    const QVariantMap map = v.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isInteger(it.value()))
            return std::nullopt;
        out.insert(it.key(), it.value().toLongLong());
    }
    return out;
}

void set(const QString& key, const QVariant& value)
{
    std::lock_guard lock(storeLock);
    QSettings& s = settings();
    if (!QFileInfo::exists(s.fileName()))
        prepareFile(s.fileName());
    if (value.isValid())
        s.setValue(key, value);
    else
        s.remove(key);
    s.sync();
}

bool contains(const QString& key)
{
    std::lock_guard lock(storeLock);
    return settings().contains(key);
}

QString storePath()
{
    std::lock_guard lock(storeLock);
    return settings().fileName();
}

QString storePathForUser() { return defaultPath(); }

void useStore(const QString& filePath)
{
    std::lock_guard lock(storeLock);
    if (store)
        store->sync();
    store.reset();
    chosenPath = filePath;
}

void sync()
{
    std::lock_guard lock(storeLock);
    settings().sync();
}

} // namespace Settings
