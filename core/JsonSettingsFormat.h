#pragma once

#include <QIODevice>
#include <QSettings>

// A QSettings file format that keeps the preferences as one flat JSON object,
// so Booleans, integers, texts, lists and maps keep their types across runs.
namespace JsonSettingsFormat {

QSettings::Format format();

// The value as it reads back from the file (integers as qlonglong, lists of texts
// as lists, byte arrays as base64 text), so memory and file never disagree on types.
QVariant normalized(const QVariant& value);

bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

} // namespace JsonSettingsFormat
