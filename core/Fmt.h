#pragma once

#include "core/Timestamp.h"

#include <QString>
#include <cstdint>
#include <string>

// Display formatters. Numbers are built digit by digit, never through printf,
// so the C library's locale cannot turn a decimal point into a comma.
namespace Fmt {

// Byte counts with factor 1024: "1,023 bytes", "1.5 KB" / "1 023 octets", "1,5 Ko".
QString size(int64_t bytes);
// "mm:ss" below an hour, "h:mm:ss" from there; negative or NaN counts as 0.
QString duration(double seconds);
// "PDF file" / "Fichier PDF", "Folder" / "Dossier", "File" / "Fichier".
QString typeName(const QString& name, bool isDir);
QString typeName(const std::string& name, bool isDir);
// "yyyy-MM-dd HH:mm" / "dd/MM/yyyy HH:mm" in the local time zone; empty for no date.
QString date(Timestamp when);
// Digits grouped by three: "12,345" in English, "12 345" in French.
QString count(int64_t n);

// Shared steps, exposed for the formatters of other layers and for tests.
QString grouped(int64_t n, QChar separator);
QString fixed(double value, int decimals); // like "%.Nf", always with "."
QString trim(const QString& number);      // drops trailing zeros and a final "."

} // namespace Fmt

// The extension rule shared by free names, kind names and icon keys: the text
// after the last ".", when that "." is neither the first nor the last character.
namespace NameParts {
struct Split {
    std::string base;
    std::string extension; // empty when the name has none
};
Split split(const std::string& name);
} // namespace NameParts
