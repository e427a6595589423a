#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <optional>

// Typed access to the user's preferences store: a JSON file read and written
// through QSettings, which keeps value types, so a value stored with another
// type than the reader expects reads as the reader's default.
namespace Settings {

// The stored value, or an invalid QVariant when the key is absent.
QVariant value(const QString& key);

int getInt(const QString& key, int defaultValue);
bool getBool(const QString& key, bool defaultValue);
// Text values; absent when missing or not a text.
std::optional<QString> getString(const QString& key);
// A list of texts; absent as a whole when missing, not a list, or holding a non-text.
std::optional<QStringList> stringList(const QString& key);
// A map from text to integer; absent as a whole when any value is not an integer.
std::optional<QMap<QString, qint64>> intMap(const QString& key);

// Stores the value; an invalid QVariant removes the key.
void set(const QString& key, const QVariant& value);
bool contains(const QString& key);

// The file behind the store: $XDG_CONFIG_HOME/tarvelo/tarvelo.json by default.
QString storePath();
// The user's own store file, whatever store is in use.
QString storePathForUser();
// Points the store at another file (the self-test's scratch store, tests).
void useStore(const QString& filePath);
// Writes pending changes and picks up changes of other instances.
void sync();
// Waits until the writer has saved every change made so far and holds no file
// open, without asking it for anything more (a caller counting the process's
// descriptors does not see a save in flight).
void waitUntilWritten();
// The same for `bound` at most (a settings folder on a mount that stopped
// answering never gets there); true when everything was written.
bool waitUntilWritten(std::chrono::milliseconds bound);

} // namespace Settings
