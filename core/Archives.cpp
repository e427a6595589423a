/*
 * Reads the member lists of archives and serves them as browsable folders. A virtual path is cut
 * by split() into the archive file and the member path; list(), listing() and entries() then go
 * through sharedEntries(), which reads the headers with ArchiveReader and keeps the result in a
 * cache that holds while the archive's date and size stay the same. Damage met on the way is
 * stored with the members: entries() turns it into an exception, the other two hand it back beside
 * what was read. Extraction is passed on to ArchiveExtract.
 */
#include "core/Archives.h"

#include "core/ArchiveEntries.h"
#include "core/ArchiveExtract.h"
#include "core/ArchiveReader.h"
#include "core/ArchiveTemp.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>

// Guards cache_. It is held for the lookup and for the store, not while an archive is read, so a
// slow disk does not block listings of other archives. Two threads may thus read the same archive
// at once; the later store replaces the earlier one.
std::mutex Archives::lock_;
std::unordered_map<std::string, Archives::CacheRecord> Archives::cache_;

namespace {

std::string lowercase(std::string_view text)
{
    std::string out(text);
    // ASCII only: the extensions are ASCII, and other bytes must not depend on the locale.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Splits at "/" and drops the empty parts.
std::vector<std::string_view> components(std::string_view path)
{
    // The views point into the caller's text, which must outlive them. "/a//b/" gives "a" and "b".
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

const std::vector<std::string>& Archives::exts()
{
    static const std::vector<std::string> list = {"zip", "7z",   "rar", "tar", "tgz", "tbz", "tbz2", "txz",
                                                  "tzst", "jar", "war", "apk", "iso", "cab", "xar",  "pkg",
                                                  "cpio", "lha", "lzh", "cbz", "cbr", "cb7", "epub"};
    return list;
}

bool Archives::isArchive(std::string_view name)
{
    const std::string lower = lowercase(name);
    std::string_view last = lower;
    while (last.size() > 1 && last.back() == '/')
        last.remove_suffix(1);
    const size_t slash = last.rfind('/');
    if (slash != std::string_view::npos)
        last.remove_prefix(slash + 1);
    const std::string extension = NameParts::split(std::string(last)).extension;
    if (!extension.empty() && std::find(exts().begin(), exts().end(), extension) != exts().end())
        return true;
    // "gz" alone is not in exts(), so notes.gz is no archive, while notes.tar.gz passes here by
    // its last seven characters.
    for (std::string_view suffix : compound)
        if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

std::optional<Archives::Location> Archives::split(const std::string& path)
{
    const std::vector<std::string_view> parts = components(path);
    std::string prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        // For /home/a/docs.zip/pictures/cat.jpg the prefix grows to /home, /home/a, then
        // /home/a/docs.zip, which gives the inner path pictures/cat.jpg. The name is tested first,
        // so the disk is asked only about parts that look like archives.
        prefix.append("/").append(parts[i]);
        if (!isArchive(prefix))
            continue;
        const std::optional<Sys::Stat> st = Sys::stat(prefix);
        // Nothing can exist below a missing part, so the search ends here.
        if (!st)
            return std::nullopt;
        // A real folder may be called photos.zip: the walk goes on through it, and an archive
        // further down can still be found.
        if (st->isDir || st->isLink)
            continue;
        std::string inner;
        for (size_t j = i + 1; j < parts.size(); ++j) {
            if (!inner.empty())
                inner += '/';
            inner.append(parts[j]);
        }
        return Location{prefix, inner};
    }
    return std::nullopt;
}

// "./a//b/" becomes "a/b" and "/etc/x" becomes "etc/x". Any ".." part refuses the whole path, even
// in "a/../b", which would stay inside; "", "/" and "." leave nothing and give none.
std::optional<std::string> Archives::clean(std::string_view path)
{
    // One pass over the components: every member name of a large archive goes through here.
    std::string out;
    out.reserve(path.size());
    size_t start = 0;
    while (start < path.size()) {
        size_t end = start;
        while (end < path.size() && path[end] != '/')
            ++end;
        const std::string_view part = path.substr(start, end - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!out.empty())
                out += '/';
            out.append(part);
        }
        start = end + 1;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

Archives::CacheRecord Archives::sharedEntries(const std::string& archive, ListProgress* progress)
{
    // Taken before the read, on purpose for the cache: if the archive changes meanwhile, the
    // record carries the old date and size, so the next call sees a difference and reads again.
    const std::optional<Sys::Stat> st = Sys::stat(archive);
    if (!st)
        throw SysError(Lang::text("Not found: ", "Introuvable : ") + pathText(archive), 0);
    {
        std::lock_guard guard(lock_);
        const auto found = cache_.find(archive);
        // The copy returned shares the member list through its shared_ptr, so a later store for
        // this path cannot free it under the caller. A hit leaves `progress` untouched.
        if (found != cache_.end() && found->second.date == st->mtime && found->second.size == st->size)
            return found->second;
    }
    ArchiveReader reader(archive, nullptr, progress);
    ArchiveEntries collected;
    std::string damage;
    std::string lost; // libarchive's text for the first member it could not read
    try {
        while (archive_entry* header = reader.next()) {
            if (progress)
                progress->count.fetch_add(1, std::memory_order_relaxed);
            // A member with an unreadable header is left out of the list but does not end the
            // loop. Only the first such text is kept, whether it comes from a header or from
            // passing over the data.
            if (reader.headerFailure().empty())
                collected.add(reader, header);
            else if (lost.empty())
                lost = reader.headerFailure();
            std::string passed = reader.skip();
            if (lost.empty())
                lost = std::move(passed);
        }
    } catch (const SysError& error) {
        // The members read so far stay browsable; an archive of which not one
        // member could be read is unreadable.
        if (collected.empty())
            throw;
        damage = error.message.toStdString();
    }
    // A member lost on the way is damage too, though the members after it are listed.
    if (damage.empty())
        damage = std::move(lost);
    // The damage is cached as well, so a damaged archive is not read again until its date or size
    // changes. The list is const from here on, which lets callers read it without the lock.
    CacheRecord record{st->mtime, st->size, std::make_shared<const std::vector<Entry>>(collected.finish()),
                       std::move(damage)};
    std::lock_guard guard(lock_);
    cache_[archive] = record;
    return record;
}

std::vector<Archives::Entry> Archives::entries(const std::string& archive)
{
    const CacheRecord record = sharedEntries(archive);
    if (!record.damage.empty())
        throw SysError(QString::fromStdString(record.damage), 0);
    return *record.entries;
}

Archives::Listing Archives::listing(const std::string& archive)
{
    const CacheRecord record = sharedEntries(archive);
    return Listing{*record.entries, record.damage};
}

std::optional<FileItems> Archives::list(const std::string& archive, const std::string& inner, std::string* damage,
                                        ListProgress* progress)
{
    // Cleared before anything can fail, so a caller that gets none does not see text left from an
    // earlier call.
    if (damage)
        damage->clear();
    CacheRecord record;
    try {
        record = sharedEntries(archive, progress);
    } catch (const SysError&) {
        return std::nullopt;
    } catch (const CancelledError&) {
        return std::nullopt;
    }
    // Stays valid because `record` holds the list until the function returns.
    const std::vector<Entry>* all = record.entries.get();
    std::string prefix;
    if (!inner.empty()) {
        // The comparison is exact: `inner` must be in the cleaned form, without a trailing "/". A
        // folder that exists but is empty gives an empty list, not none.
        const bool isFolder = std::any_of(all->begin(), all->end(),
                                          [&](const Entry& e) { return e.isDir && e.path == inner; });
        if (!isFolder)
            return std::nullopt;
        prefix = inner + '/';
    }
    FileItems items;
    const std::string base = archive + '/';
    for (const Entry& entry : *all) {
        // With the prefix "pictures/" (9 bytes), "pictures/cat.jpg" is kept. "pictures" is too
        // short, "pictures2/a" differs at the ninth byte, and "pictures/old/a.jpg" has a "/" after
        // the prefix, so it belongs to a deeper folder. The length test also keeps `name` from
        // being empty, which front() below relies on.
        if (entry.path.size() <= prefix.size() || entry.path.compare(0, prefix.size(), prefix) != 0
            || entry.path.find('/', prefix.size()) != std::string::npos)
            continue;
        std::string name = entry.path.substr(prefix.size());
        const bool hidden = name.front() == '.';
        auto item = std::make_shared<FileItem>(std::move(name), base + entry.path, entry.isDir, false, false, hidden,
                                               entry.isDir ? -1 : entry.size, entry.date);
        if (entry.special != Special::none)
            item->setKind(specialKind(entry.special));
        items.push_back(std::move(item));
    }
    if (damage)
        *damage = record.damage;
    return items;
}

QString Archives::specialKind(Special special)
{
    switch (special) {
    case Special::fifo: return Lang::text("Named pipe", "Tube nommé");
    case Special::characterDevice: return Lang::text("Character device", "Périphérique caractère");
    case Special::blockDevice: return Lang::text("Block device", "Périphérique bloc");
    case Special::socket: return Lang::text("Socket", "Socket");
    case Special::none: break;
    }
    return QString();
}

QString Archives::Failure::text() const
{
    return reasonFirst ? reason + pathText(member) : pathText(member) + QStringLiteral(" : ") + reason;
}

// The base class is initialised before the members, so the lambda still reads the full failure
// list; it is moved into `failures` only afterwards.
Archives::ExtractError::ExtractError(std::vector<std::string> madePaths, std::vector<Failure> notExtracted)
    : SysError(
          [&] {
              QStringList lines;
              for (const Failure& failure : notExtracted)
                  lines.push_back(failure.text());
              return lines.join(QLatin1Char('\n'));
          }(),
          0),
      made(std::move(madePaths)), failures(std::move(notExtracted))
{
}

std::vector<std::string> Archives::extract(const std::string& archive, const std::vector<std::string>& items,
                                           const std::string& to, const CancelTokenPtr& token,
                                           const Progress& progress, std::atomic<int64_t>* written)
{
    ArchiveExtract extraction(archive, items, to, token, progress);
    extraction.countWritten(written);
    return extraction.run();
}

std::vector<std::string> Archives::extractAll(const std::string& archive, const std::string& to,
                                              const CancelTokenPtr& token, const Progress& progress)
{
    return ArchiveExtract(archive, to, token, progress).run();
}

std::vector<std::string> Archives::extractAll(const std::string& archive, int toFd, const std::string& to,
                                              const CancelTokenPtr& token, const Progress& progress)
{
    ArchiveExtract extraction(archive, to, token, progress);
    // Must come before run(), so that the members are written through the held folder.
    extraction.holdTarget(toFd);
    return extraction.run();
}

std::string Archives::newTempDir()
{
    return ArchiveTemp::newFolder();
}

void Archives::cleanTemp()
{
    ArchiveTemp::clean();
}
