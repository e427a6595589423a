#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// A whole number typed by the user: an optional sign and decimal digits, within
// the signed 64-bit range, nothing else (no spaces, no other digits than 0-9).
std::optional<int64_t> wholeNumber(const QString& text);
// A decimal number typed by the user, with an optional sign, fraction and
// exponent, that fills the whole text.
std::optional<double> decimalNumber(const QString& text);
