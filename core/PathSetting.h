#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// Paths kept in the preferences store (tabs, address history, visits,
// favourites) are texts there, but a path is bytes and need not be valid UTF-8.
// A path that is valid UTF-8 is stored as that text, so existing stores keep
// working; any other path is stored as a file URL with every byte outside
// printable ASCII percent-encoded ("file:///data/caf%E9"), which no stored
// path text can be, since those begin with "/" or "::".
namespace PathSetting {

QString toText(const std::string& path);
// The bytes again; a text that is not of the escaped form is taken as UTF-8.
std::string fromText(const QString& text);

QStringList toTexts(const std::vector<std::string>& paths);
std::vector<std::string> fromTexts(const QStringList& texts);

} // namespace PathSetting
