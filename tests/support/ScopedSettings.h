#pragma once

#include "core/Settings.h"

#include <QString>
#include <QVariant>

// The settings a test changes for one scope, back as they were at its end, also
// when an ASSERT leaves the test early.

// One stored setting given a value for one scope; an invalid QVariant removes it.
class ScopedSetting {
public:
    ScopedSetting(const QString& key, const QVariant& value) : key_(key), previous_(Settings::value(key))
    {
        Settings::set(key_, value);
    }
    ~ScopedSetting() { Settings::set(key_, previous_); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    QString key_;
    QVariant previous_;
};

// The settings store moved to another file for one scope.
class ScopedStore {
public:
    explicit ScopedStore(const QString& path) : previous_(Settings::storePath()) { Settings::useStore(path); }
    ~ScopedStore() { Settings::useStore(previous_); }
    ScopedStore(const ScopedStore&) = delete;
    ScopedStore& operator=(const ScopedStore&) = delete;

private:
    QString previous_;
};
