#pragma once

#include "platform/CancelToken.h"
#include "core/Timestamp.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct stat;

// The search window's one-line query: space-separated terms (words, wildcard
// patterns, "ext:", "type:", "size:", "dm:", "file:", "folder:", "content:"),
// all of which must hold. An immutable value once built; parsing never fails,
// terms it cannot use set no condition.
class SearchQuery {
public:
    struct Wildcard {
        QString pattern;            // as typed
        std::u32string folded;      // case- and accent-blind form, matched on the folded name
    };

    QStringList words;              // as typed; each must occur in the name
    std::vector<Wildcard> wildcards;
    std::set<std::string> exts;     // lower case, without dots (UTF-8 bytes)
    int64_t minSize = -1;           // negative: no lower bound
    int64_t maxSize = -1;           // negative: no upper bound
    std::optional<Timestamp> from;  // earliest accepted modification date
    bool filesOnly = false;
    bool foldersOnly = false;
    QString content;                // text the content must hold (case-blind)

    // `now` is the clock the date terms are read against (tests inject it).
    explicit SearchQuery(const QString& text, const QDateTime& now = QDateTime::currentDateTime());

    static QStringList tokens(const QString& text);
    // A size text ("1.5mb", "500", "2,5go") in bytes; nothing for a bad value,
    // including one that is not finite or does not fit 64 bits.
    static std::optional<int64_t> size(const QString& text);
    // Kind name to its space-separated extensions.
    static const std::map<QString, QString>& kinds();

    // Files from this size on are never read for content.
    static constexpr int64_t contentLimit = 52'428'800;

    bool isEmpty() const;
    // The tests that need nothing but the name and the kind of item (files or
    // folders only, words, wildcards, extensions): a walk reads an item's status
    // only for the names that pass them.
    bool matchesName(std::string_view name, bool isDir) const;
    // `name` is the item's last path component as bytes.
    bool matches(std::string_view name, bool isDir, int64_t size, Timestamp date) const;
    // Reads the file when there is a content condition; false when it cannot be
    // read whole, is not a regular file or the token is set meanwhile.
    bool contentMatches(const std::string& path, int64_t size, const CancelTokenPtr& token = {}) const;
    // The same for the file `name` inside the folder open as `dirFd`; when the
    // file was opened, `opened` (if given) receives its status.
    bool contentMatchesAt(int dirFd, const char* name, int64_t size, const CancelTokenPtr& token = {},
                          struct stat* opened = nullptr) const;
    // Whether `matches` looks at the size or the date.
    bool hasSizeOrDate() const { return minSize >= 0 || maxSize >= 0 || from.has_value(); }

private:
    void sizeCondition(const QString& text);
    void dateCondition(const QString& text, const QDateTime& now);

    std::vector<std::u32string> foldedWords_;
    std::string contentAscii_; // lower-case bytes of `content` when it is plain ASCII
};
