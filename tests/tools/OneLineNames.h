#pragma once

#include <QString>
#include <string>
#include <vector>

// Names that would draw two lines or turn their ending round if a table cell
// showed them raw, and how a cell shows them: a line break and a tab as their
// control pictures, a right-to-left override as the replacement character.
struct OneLineName {
    std::string bytes;
    QString shown;
};

inline const std::vector<OneLineName>& oneLineNames()
{
    static const std::vector<OneLineName> names = {
        {"two\nlines.txt", QStringLiteral("two\u240Alines.txt")},
        {"rtl\u202Etxt.exe", QStringLiteral("rtl\uFFFDtxt.exe")},
        {"tab\tbed.txt", QStringLiteral("tab\u2409bed.txt")},
    };
    return names;
}
