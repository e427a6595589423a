#include "tools/BatchRename.h"

#include "core/FolderCase.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "tools/NameText.h"
#include "transfer/FileOps.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8Prefix.h"

#include <QUuid>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

namespace BatchRename {

namespace {

// A regular expression gets this many steps of ICU's match engine (of the order
// of a millisecond each) per name; a pattern that needs more, such as nested
// repetitions on a long name, counts as an invalid expression instead of
// freezing the window.
constexpr int32_t regexStepLimit = 50;

// Names are at most 255 bytes, so no counter can be wider; a wider one is an
// error of the counter, never a shorter name.
constexpr int64_t maxDigits = 255;

icu::UnicodeString unicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

struct Segment {
    enum Kind { literal, name, extension, counter, date } kind;
    std::string text; // bytes of a literal
};

struct Mask {
    std::vector<Segment> segments;
    bool usesCounter = false;
};

// Splits a mask into literals and tokens once per preview. The unit is the
// grapheme cluster: "[", a single character, "]" form a token, so "[N" followed
// by a combining mark is plain text.
Mask parseMask(const QString& text)
{
    Mask mask;
    const icu::UnicodeString u = unicode(text);
    std::vector<int32_t> bounds{0};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        it->setText(u);
        it->first();
        for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
            bounds.push_back(b);
    } else {
        for (int32_t i = 0; i < u.length();) { // code points at least
            i += U16_LENGTH(u.char32At(i));
            bounds.push_back(i);
        }
    }
    const size_t count = bounds.size() - 1;
    auto grapheme = [&](size_t k) { return u.tempSubStringBetween(bounds[k], bounds[k + 1]); };
    auto addLiteral = [&](const icu::UnicodeString& piece) {
        const std::string bytes = NameText::encode(piece);
        if (!mask.segments.empty() && mask.segments.back().kind == Segment::literal)
            mask.segments.back().text += bytes;
        else
            mask.segments.push_back({Segment::literal, bytes});
    };
    size_t k = 0;
    while (k < count) {
        if (k + 3 <= count && grapheme(k) == u"[" && grapheme(k + 2) == u"]") {
            const icu::UnicodeString middle = grapheme(k + 1);
            Segment::Kind kind = Segment::literal;
            if (middle == u"N")
                kind = Segment::name;
            else if (middle == u"E")
                kind = Segment::extension;
            else if (middle == u"C")
                kind = Segment::counter;
            else if (middle == u"D")
                kind = Segment::date;
            if (kind == Segment::literal) {
                addLiteral(u.tempSubStringBetween(bounds[k], bounds[k + 3]));
            } else {
                mask.segments.push_back({kind, {}});
                mask.usesCounter = mask.usesCounter || kind == Segment::counter;
            }
            k += 3;
        } else {
            addLiteral(grapheme(k));
            ++k;
        }
    }
    return mask;
}

// The counter's decimal text, zeros added after the sign up to `digits` characters.
std::string counterText(int64_t value, int64_t digits)
{
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    std::string number = std::to_string(magnitude);
    const std::string sign = value < 0 ? "-" : "";
    const int64_t width = std::clamp<int64_t>(digits, 0, maxDigits);
    const int64_t pad = width - int64_t(sign.size() + number.size());
    return sign + std::string(size_t(std::max<int64_t>(0, pad)), '0') + number;
}

std::string twoDigits(int v) { return std::string{char('0' + v / 10 % 10), char('0' + v % 10)}; }

// yyyy-MM-dd in the local time zone.
std::string dateText(Timestamp when)
{
    const time_t seconds = time_t(when.isNone() ? 0 : when.seconds());
    struct tm local {};
    localtime_r(&seconds, &local);
    std::string year = std::to_string(local.tm_year + 1900);
    if (year.size() < 4)
        year.insert(0, 4 - year.size(), '0');
    return year + "-" + twoDigits(local.tm_mon + 1) + "-" + twoDigits(local.tm_mday);
}

struct Parts {
    std::string base;
    std::string extension;
};

std::string expand(const Mask& mask, const Parts& current, const std::string& counter, const std::string& date)
{
    std::string out;
    for (const Segment& s : mask.segments) {
        switch (s.kind) {
        case Segment::literal: out += s.text; break;
        case Segment::name: out += current.base; break;
        case Segment::extension: out += current.extension; break;
        case Segment::counter: out += counter; break;
        case Segment::date: out += date; break;
        }
    }
    return out;
}

// A replacement that inserts `text` as it is: "$" and "\" lose their meaning.
icu::UnicodeString literalTemplate(const QString& text)
{
    icu::UnicodeString out;
    for (QChar c : text) {
        if (c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out.append(UChar('\\'));
        out.append(UChar(c.unicode()));
    }
    return out;
}

// The compiled search of one preview, with the matcher reused for every name.
class Search {
public:
    explicit Search(const RenameRule& rule)
    {
        if (rule.find.isEmpty())
            return;
        active_ = true;
        uint32_t flags = rule.useRegex ? 0 : UREGEX_LITERAL;
        if (rule.ignoreCase)
            flags |= UREGEX_CASE_INSENSITIVE;
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse{};
        pattern_.reset(icu::RegexPattern::compile(unicode(rule.find), flags, parse, status));
        if (U_SUCCESS(status) && pattern_)
            matcher_.reset(pattern_->matcher(status));
        if (U_FAILURE(status) || !matcher_) {
            failed_ = true;
            return;
        }
        matcher_->setTimeLimit(regexStepLimit, status);
        template_ = rule.useRegex ? unicode(rule.replace) : literalTemplate(rule.replace);
    }

    bool active() const { return active_; }
    bool failed() const { return failed_; }

    // Every match replaced. A time-out or a template that names a missing group
    // marks the whole search as failed.
    std::string replaceAll(const std::string& subject)
    {
        const icu::UnicodeString text = NameText::decode(subject);
        matcher_->reset(text);
        UErrorCode status = U_ZERO_ERROR;
        // find() with a status, because replaceAll() drops a time-out and
        // returns the text unchanged.
        icu::UnicodeString result;
        while (U_SUCCESS(status) && matcher_->find(status))
            matcher_->appendReplacement(result, template_, status);
        if (U_SUCCESS(status))
            matcher_->appendTail(result);
        if (U_FAILURE(status)) {
            failed_ = true;
            return subject;
        }
        return NameText::encode(result);
    }

private:
    bool active_ = false;
    bool failed_ = false;
    std::unique_ptr<icu::RegexPattern> pattern_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
    icu::UnicodeString template_;
};

// Title case: everything lower case, then the first letter of each word (a run
// without white space) in title case.
icu::UnicodeString titleCase(icu::UnicodeString text)
{
    text.toLower(icu::Locale::getRoot());
    icu::UnicodeString out;
    int32_t i = 0;
    const int32_t length = text.length();
    while (i < length) {
        int32_t end = i;
        const bool space = u_isUWhiteSpace(text.char32At(i));
        while (end < length && bool(u_isUWhiteSpace(text.char32At(end))) == space)
            end += U16_LENGTH(text.char32At(end));
        icu::UnicodeString run = text.tempSubStringBetween(i, end);
        if (!space)
            run.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE);
        out.append(run);
        i = end;
    }
    return out;
}

std::string applyCase(const std::string& name, int64_t mode)
{
    if (mode < 1 || mode > 3)
        return name;
    icu::UnicodeString text = NameText::decode(name);
    if (mode == 1)
        text.toLower(icu::Locale::getRoot());
    else if (mode == 2)
        text.toUpper(icu::Locale::getRoot());
    else
        text = titleCase(text);
    return NameText::encode(text);
}

Parts split(const RenameItem& item)
{
    const std::string name = Sys::lastComponent(item.path);
    if (item.isDir)
        return {name, {}};
    NameParts::Split s = NameParts::split(name);
    return {s.base, s.extension};
}

std::string targetOf(const RenameItem& item) { return Sys::join(Sys::parent(item.path), item.newName); }

bool changed(const RenameItem& item) { return item.newName != Sys::lastComponent(item.path); }

struct Identity {
    uint64_t dev;
    uint64_t ino;
    bool operator==(const Identity&) const = default;
};

void readIdentity(RenameItem& item)
{
    if (item.identityKnown)
        return;
    if (std::optional<Sys::Stat> st = Sys::stat(item.path)) {
        item.dev = st->dev;
        item.ino = st->ino;
        item.identityKnown = true;
    }
}

// One folder of the batch: which folder it is, and how its file system
// compares names.
struct Folder {
    std::string key; // device and inode, or the path when it cannot be opened
    bool foldsCase = false;
};

Folder readFolder(const std::string& path, const FoldsCase& foldsCase)
{
    Folder folder{"path:" + path, false};
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            folder.key = "id:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        folder.foldsCase = FolderCase::foldsAt(fd);
        ::close(fd);
    }
    if (foldsCase)
        folder.foldsCase = foldsCase(path);
    return folder;
}

// Names the way the folders of the batch compare them: byte for byte, or
// folded where the file system folds case. Each folder is read once.
class NameKeys {
public:
    explicit NameKeys(const FoldsCase& foldsCase) : foldsCase_(foldsCase) {}

    // The key of `name` in the folder of `path`; equal keys are one entry.
    std::string of(const std::string& path, const std::string& name)
    {
        const std::string parent = Sys::parent(path);
        auto it = folders_.find(parent);
        if (it == folders_.end())
            it = folders_.emplace(parent, readFolder(parent, foldsCase_)).first;
        const Folder& folder = it->second;
        return folder.key + '\0' + (folder.foldsCase ? NameText::folded(name) : name);
    }

private:
    const FoldsCase& foldsCase_;
    std::unordered_map<std::string, Folder> folders_;
};

QString quoted(const std::string& name) { return Lang::text("“", "« ") + VisibleText::path(name) + Lang::text("”", " »"); }

} // namespace

bool validName(const std::string& name)
{
    if (name.empty() || name.size() >= 256 || name == "." || name == "..")
        return false;
    if (name.find('/') != std::string::npos)
        return false;
    const icu::UnicodeString text = NameText::decode(name);
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        // Control characters (NUL, tab, line breaks, C1 controls) and the line and
        // paragraph separators; escaped bytes of a name that is not UTF-8 pass.
        if (u_charType(c) == U_CONTROL_CHAR || c == 0x2028 || c == 0x2029)
            return false;
        i += U16_LENGTH(c);
    }
    return true;
}

void preview(std::vector<RenameItem>& items, const RenameRule& rule, const FoldsCase& foldsCase)
{
    Search search(rule);
    const Mask mask = parseMask(rule.mask);
    const Mask extMask = parseMask(rule.extMask);

    int64_t counter = rule.start;
    bool counterOut = false; // the counter left the 64-bit range
    for (RenameItem& item : items) {
        item.error.reset();
        const std::string current = Sys::lastComponent(item.path);
        const Parts parts = split(item);
        const bool needsCounter = mask.usesCounter || (!item.isDir && extMask.usesCounter);
        const bool counterBad = needsCounter && (counterOut || rule.digits > maxDigits);
        const std::string counterString = counterBad ? std::string() : counterText(counter, rule.digits);
        const std::string date = dateText(item.date);
        std::string base = expand(mask, parts, counterString, date);
        std::string extension = item.isDir ? std::string() : expand(extMask, parts, counterString, date);
        if (!counterOut && __builtin_add_overflow(counter, rule.step, &counter))
            counterOut = true;

        if (search.active() && !search.failed()) {
            if (rule.wholeName) {
                base = search.replaceAll(extension.empty() ? base : base + "." + extension);
                extension.clear();
            } else {
                base = search.replaceAll(base);
            }
        }
        const std::string joined = extension.empty() ? base : base + "." + extension;
        item.newName = applyCase(joined, rule.caseMode);
        if (counterBad) {
            item.newName = current;
            item.error = "counter";
        } else if (item.newName != current && !validName(item.newName)) {
            // A name the item already has is never refused: the file system took it.
            item.error = "name";
        }
    }
    if (search.failed()) {
        for (RenameItem& item : items) {
            item.newName = Sys::lastComponent(item.path);
            item.error = "regex";
        }
        return;
    }

    // The same target twice in one folder, as that folder's file system
    // compares names. Items that keep their names take part but are never the
    // ones in error: they already stand side by side on disk.
    NameKeys keys(foldsCase);
    std::unordered_map<std::string, std::vector<size_t>> groups;
    groups.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i].error)
            groups[keys.of(items[i].path, items[i].newName)].push_back(i);
    for (const auto& [key, members] : groups)
        if (members.size() > 1)
            for (size_t i : members)
                if (changed(items[i]))
                    items[i].error = "duplicate";

    // Entries that this rename vacates, by name and directory entry: a target
    // may be taken only when the entry found there is one of them under that
    // very name, never a different file with a similar name. Two hard links of
    // one file are two entries.
    std::unordered_map<std::string, Identity> leaving;
    std::vector<size_t> movers;
    for (size_t i = 0; i < items.size(); ++i) {
        RenameItem& item = items[i];
        if (item.error || !changed(item))
            continue;
        movers.push_back(i);
        readIdentity(item);
        if (item.identityKnown)
            leaving.emplace(keys.of(item.path, Sys::lastComponent(item.path)), Identity{item.dev, item.ino});
    }
    for (size_t i : movers) {
        RenameItem& item = items[i];
        const std::optional<Sys::Stat> found = Sys::stat(targetOf(item));
        if (!found)
            continue;
        auto it = leaving.find(keys.of(item.path, item.newName));
        if (it != leaving.end() && it->second == Identity{found->dev, found->ino})
            continue;
        item.error = "exists";
    }
}

namespace {

[[noreturn, gnu::noinline]] void throwStopped(std::vector<std::string> renamed)
{
    throw Stopped{std::move(renamed)};
}

} // namespace

int64_t apply(const std::vector<RenameItem>& items, const CancelToken* stop)
{
    std::vector<const RenameItem*> movers;
    for (const RenameItem& item : items)
        if (!item.error && changed(item))
            movers.push_back(&item);
    if (movers.empty())
        return 0;

    // Each folder of the batch, opened once: every rename happens inside the
    // folder the preview looked at, whatever its path leads to later, and never
    // out of it, so a folder is renamed as a rename in place would (its ".."
    // stays: no right on the folder itself is needed).
    struct Held {
        std::string path;
        UniqueFd fd;
    };
    std::vector<Held> folders;
    std::vector<size_t> folderOf(movers.size());
    for (size_t m = 0; m < movers.size(); ++m) {
        const std::string folder = Sys::parent(movers[m]->path);
        size_t f = 0;
        while (f < folders.size() && folders[f].path != folder)
            ++f;
        if (f == folders.size()) {
            UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!fd) {
                const int error = errno;
                throw Failure(SysError::fromErrno(error).message, error, {});
            }
            folders.push_back({folder, std::move(fd)});
        }
        folderOf[m] = f;
        // The item must still be the one the preview read, in that very folder.
        const std::string name = Sys::lastComponent(movers[m]->path);
        const std::optional<Sys::Stat> now = Sys::statAt(folders[f].fd.get(), name);
        if (!now || !movers[m]->identityKnown || now->dev != movers[m]->dev || now->ino != movers[m]->ino)
            throw Failure(Lang::text("%1 is no longer the item previewed: nothing was renamed.",
                                     "%1 n'est plus l'élément prévisualisé : rien n'a été renommé.")
                              .arg(quoted(name)),
                          0, {});
    }

    // Which mover's current name each mover's new name is, as each folder's
    // file system compares names: that one must leave first. Chains are then
    // renamed from their far end, straight to the new names; only a cycle (a
    // swap, or a change of letter case where case folds) needs a temporary
    // name, one per cycle, visible beside the others and holding the old name.
    // However the rename is interrupted, every item stands in its folder under
    // its old name, its new name or that temporary name.
    constexpr size_t none = size_t(-1);
    const FoldsCase fileSystemRule;
    NameKeys keys(fileSystemRule);
    std::unordered_map<std::string, size_t> byOldName;
    byOldName.reserve(movers.size());
    for (size_t m = 0; m < movers.size(); ++m)
        byOldName.emplace(keys.of(movers[m]->path, Sys::lastComponent(movers[m]->path)), m);
    std::vector<size_t> next(movers.size(), none);
    for (size_t m = 0; m < movers.size(); ++m)
        if (auto it = byOldName.find(keys.of(movers[m]->path, movers[m]->newName)); it != byOldName.end())
            next[m] = it->second;

    struct Move {
        size_t mover;
        std::string from;
        std::string to;
    };
    std::vector<Move> made; // every rename done, in order
    std::vector<std::string> nowName(movers.size());
    for (size_t m = 0; m < movers.size(); ++m)
        nowName[m] = Sys::lastComponent(movers[m]->path);
    auto oldName = [&](size_t m) { return Sys::lastComponent(movers[m]->path); };
    auto renameTo = [&](size_t m, const std::string& to) {
        const Held& held = folders[folderOf[m]];
        if (FileOps::renameNoReplace(held.fd.get(), nowName[m], held.fd.get(), to, Sys::join(held.path, to)) != 0)
            return errno;
        made.push_back({m, nowName[m], to});
        nowName[m] = to;
        return 0;
    };
    auto toTemporary = [&](size_t m) {
        int error = EEXIST;
        for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
            const std::string prefix = tempPrefix
                + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper().toStdString() + "-";
            error = renameTo(m, prefix + Platform::utf8Prefix(oldName(m), 255 - prefix.size()));
        }
        return error;
    };

    // Undoes the moves, latest first, never replacing anything. An item whose
    // move back fails stays where it is and is named in the error with the
    // name it has now, in its own folder.
    auto fail = [&](QString message, int code) {
        std::vector<char> stuck(movers.size(), 0);
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if (stuck[it->mover] || nowName[it->mover] != it->to)
                continue; // an earlier undo of this item failed: it stays put
            const Held& held = folders[folderOf[it->mover]];
            if (FileOps::renameNoReplace(held.fd.get(), it->to, held.fd.get(), it->from, Sys::join(held.path, it->from))
                == 0)
                nowName[it->mover] = it->from;
            else
                stuck[it->mover] = 1;
        }
        std::vector<Failure::NotRestored> left;
        for (size_t m = 0; m < movers.size(); ++m) {
            if (nowName[m] == oldName(m))
                continue;
            const std::string nowPath = Sys::join(folders[folderOf[m]].path, nowName[m]);
            left.push_back({movers[m]->path, nowPath});
            message += QLatin1Char('\n')
                + Lang::text("%1 could not be put back and is now named %2.",
                             "%1 n'a pas pu être remis en place et s'appelle maintenant %2.")
                      .arg(quoted(oldName(m)), quoted(nowName[m]));
        }
        throw Failure(message, code, std::move(left));
    };
    auto failWith = [&](size_t m, int error) {
        if (error == ENOENT && nowName[m] == oldName(m))
            fail(Lang::text("%1 is no longer there.", "%1 n'est plus là.").arg(quoted(oldName(m))), error);
        fail(SysError::fromErrno(error).message, error);
    };
    auto toNewName = [&](size_t m) {
        int error = renameTo(m, movers[m]->newName);
        if (error == EEXIST && nowName[m] == oldName(m)) {
            // The entry found under the new name may be this item itself, where
            // letter case folds in a way the folder did not tell: through a
            // temporary name then.
            const std::optional<Sys::Stat> found = Sys::statAt(folders[folderOf[m]].fd.get(), movers[m]->newName);
            if (found && found->dev == movers[m]->dev && found->ino == movers[m]->ino) {
                error = toTemporary(m);
                if (error == 0)
                    error = renameTo(m, movers[m]->newName);
            }
        }
        if (error == EEXIST)
            fail(Lang::text("Already exists: ", "Existe déjà : ") + VisibleText::path(movers[m]->newName), 0);
        if (error != 0)
            failWith(m, error);
    };

    // A stop is taken only where every item stands under its old name or its
    // new one, never while a cycle's item waits under its temporary name.
    const auto stopAsked = [stop] { return stop && stop->isCancelled(); };
    bool stopped = false;

    enum class State : char { waiting, onPath, done };
    std::vector<State> state(movers.size(), State::waiting);
    std::vector<size_t> path;
    std::vector<size_t> place(movers.size(), 0); // a mover's position on the path
    for (size_t start = 0; start < movers.size() && !stopped; ++start) {
        if (state[start] != State::waiting)
            continue;
        if (stopAsked()) {
            stopped = true;
            break;
        }
        path.clear();
        size_t at = start;
        while (at != none && state[at] == State::waiting) {
            state[at] = State::onPath;
            place[at] = path.size();
            path.push_back(at);
            at = next[at];
        }
        // The path ends at a name that is free (or freed already), or it came
        // back onto itself: a cycle from `at` on, opened by moving `at` aside.
        const size_t cycle = at != none && state[at] == State::onPath ? place[at] : none;
        if (cycle != none)
            if (const int error = toTemporary(path[cycle]); error != 0)
                failWith(path[cycle], error);
        for (size_t k = path.size(); k-- > 0;) {
            if ((cycle == none || k < cycle) && stopAsked()) {
                stopped = true;
                break;
            }
            toNewName(path[k]);
            state[path[k]] = State::done;
        }
    }
    if (stopped) {
        std::vector<std::string> renamed;
        for (const Move& move : made)
            if (move.to == movers[move.mover]->newName && nowName[move.mover] == move.to)
                renamed.push_back(movers[move.mover]->path);
        throwStopped(std::move(renamed));
    }
    return int64_t(movers.size());
}

} // namespace BatchRename
