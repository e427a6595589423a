/*
 * Gives the program typed access to one process-wide SettingsStore. The store is opened by the
 * first call that needs it, at the path given to useStore or else at the default one, and a mutex
 * serializes its use. The typed getters fetch through value and check the stored type strictly,
 * answering with the default or nullopt when it does not match.
 */
#include "core/Settings.h"

#include "core/SettingsStore.h"

#include <QCoreApplication>

#include <QDir>
#include <QStandardPaths>

#include <memory>
#include <mutex>

namespace {

// Guards store and chosenPath. It is not recursive, so code that holds it must not call the public
// functions below.
std::mutex switchLock;
std::unique_ptr<SettingsStore> store;
QString chosenPath;

QString defaultPath()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // A relative XDG_CONFIG_HOME is ignored like an empty one, as the path would otherwise depend
    // on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarvelo/tarvelo.json");
}

// Pending changes reach the file before the application object goes, while Qt's
// own global state is still whole.
void closeStore()
{
    std::lock_guard lock(switchLock);
    store.reset();
}

// Call with switchLock held: it may create the store, and the reference lasts only until
// closeStore or useStore resets it.
SettingsStore& settings()
{
    if (!store) {
        if (chosenPath.isEmpty())
            chosenPath = defaultPath();
        // The static makes this run once, so that reopening after useStore does not register
        // closeStore again.
        static const bool cleanupRegistered = [] {
            if (QCoreApplication::instance())
                qAddPostRoutine(closeStore);
            return true;
        }();
        (void)cleanupRegistered;
        store = std::make_unique<SettingsStore>(chosenPath);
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
    std::lock_guard lock(switchLock);
    return settings().value(key);
}

int getInt(const QString& key, int defaultValue)
{
    const QVariant v = value(key);
    if (!isInteger(v))
        return defaultValue;
    const qint64 n = v.toLongLong();
    // A stored 3000000000 does not fit an int and gives the default, not a truncated number.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return defaultValue;
    return int(n);
}

bool getBool(const QString& key, bool defaultValue)
{
    const QVariant v = value(key);
    // No conversion is tried: a stored 1 or "true" gives the default.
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
        // One element that is not text rejects the whole list, so no caller gets a shortened one;
        // an empty list is a valid answer.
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
    std::lock_guard lock(switchLock);
    settings().set(key, value);
}

bool contains(const QString& key)
{
    std::lock_guard lock(switchLock);
    return settings().contains(key);
}

QString storePath()
{
    std::lock_guard lock(switchLock);
    return settings().path();
}

// The default path whatever useStore chose, found without opening a store.
QString storePathForUser() { return defaultPath(); }

void useStore(const QString& filePath)
{
    std::lock_guard lock(switchLock);
    // The old store goes before the path changes; the next access opens the new one, and an empty
    // path means the default again.
    store.reset();
    chosenPath = filePath;
}

void sync()
{
    std::lock_guard lock(switchLock);
    settings().sync();
}

void waitUntilWritten()
{
    std::lock_guard lock(switchLock);
    // Without an open store nothing can be pending, so none is opened just to wait. The lock is
    // held meanwhile, and other calls here block until the wait ends.
    if (store)
        store->waitUntilIdle();
}

bool waitUntilWritten(std::chrono::milliseconds bound)
{
    std::lock_guard lock(switchLock);
    // The bound covers the store's wait alone, not the time spent getting the lock.
    return !store || store->waitUntilIdle(bound);
}

} // namespace Settings
