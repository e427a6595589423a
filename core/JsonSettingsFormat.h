#pragma once

#include <QIODevice>
#include <QSettings>

// A QSettings file format that keeps the preferences as one flat JSON object,
// so Booleans, integers, texts, lists and maps keep their types across runs.
namespace JsonSettingsFormat {

QSettings::Format format();

bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

} // namespace JsonSettingsFormat
