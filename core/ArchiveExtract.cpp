#include "core/ArchiveExtract.h"

#include "core/ArchiveReader.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "core/ZipNameFlags.h"
#include "platform/UniqueFd.h"

#include <archive.h>
#include <algorithm>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t blockSize = 65536;

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string lastOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isWithin(const std::string& path, const std::string& folder)
{
    return folder.empty() || path == folder
           || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// A short random name beside the destination; short, so a member name near the
// file-name limit still leaves room for it. Hidden, except in a private folder.
std::string temporaryName(bool visible)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = visible ? "tarvelo-" : ".tarvelo-";
    uint64_t bits = random();
    for (int i = 0; i < 12; ++i, bits >>= 4)
        name += hex[bits & 15];
    return name + ".part";
}

// The member's date in seconds since 1970, whenever the archive stores one:
// 0 and dates before 1970 are dates too.
std::optional<int64_t> memberDate(archive_entry* header)
{
    if (!archive_entry_mtime_is_set(header))
        return std::nullopt;
    return int64_t(archive_entry_mtime(header));
}

// The data size the header announces, -1 when it gives none.
int64_t announcedSize(archive_entry* header)
{
    return archive_entry_size_is_set(header) ? int64_t(archive_entry_size(header)) : -1;
}

// Writes `n` bytes, leaving every whole 4 KiB block of zeros unwritten: the
// offset moves past it, and it becomes a hole once the file has its size.
void writeKeepingHoles(int fd, const char* data, int64_t n)
{
    constexpr int64_t kPage = 4096;
    static const char zeros[kPage] = {};
    const auto zeroBlockAt = [&](int64_t at) { return n - at >= kPage && std::memcmp(data + at, zeros, kPage) == 0; };
    for (int64_t at = 0; at < n;) {
        if (zeroBlockAt(at)) {
            if (::lseek(fd, kPage, SEEK_CUR) < 0)
                throw SysError::fromErrno(errno);
            at += kPage;
            continue;
        }
        // The data up to the next block of zeros, in one write.
        int64_t end = std::min(n, at + kPage);
        while (end < n && !zeroBlockAt(end))
            end = std::min(n, end + kPage);
        for (int64_t done = at; done < end;) {
            const ssize_t w = ::write(fd, data + done, size_t(end - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw SysError::fromErrno(errno);
            done += w;
        }
        at = end;
    }
}

QString notExtracted(const QString& what)
{
    return what + Lang::text(" (not extracted)", " (non extrait)");
}

QString withWarning(const QString& reason, const std::string& warning)
{
    if (warning.empty())
        return reason;
    return reason + Lang::text(": ", " : ") + QString::fromStdString(warning);
}

QString notReached()
{
    return Lang::text("Not read after the damage", "Non lu après le dommage");
}

} // namespace

ArchiveExtract::ArchiveExtract(std::string archive, const std::vector<std::string>& items, std::string to,
                               CancelTokenPtr token, Archives::Progress progress)
    : archive_(std::move(archive)), to_(std::move(to)), token_(std::move(token)), progress_(std::move(progress))
{
    for (const std::string& item : items)
        if (std::optional<std::string> cleaned = Archives::clean(item))
            items_.push_back(std::move(*cleaned));
}

ArchiveExtract::ArchiveExtract(std::string archive, std::string to, CancelTokenPtr token, Archives::Progress progress)
    : archive_(std::move(archive)), all_(true), to_(std::move(to)), token_(std::move(token)),
      progress_(std::move(progress))
{
}

ArchiveExtract::~ArchiveExtract() = default;

void ArchiveExtract::holdTarget(int fd, bool privateFolder)
{
    folders_.holdAnchor(to_, fd);
    madeTo_ = true;
    privateTo_ = privateFolder;
}

std::vector<std::string> ArchiveExtract::run()
{
    ArchiveReader reader(archive_, token_);
    if (items_.empty() && !all_)
        return {};
    buffer_.resize(blockSize);
    QString damage;
    try {
        for (int64_t index = 0;; ++index) {
            archive_entry* header = reader.next();
            if (!header)
                break;
            anyHeader_ = true;
            reached_ = index;
            const std::optional<std::string> member = handle(reader, header, index);
            for (auto it = written_.rbegin(); it != written_.rend() && it->second < 0; ++it)
                it->second = reader.consumed();
            const std::string lost = reader.skip();
            // Its data could not be passed over: the archive goes on, but what
            // the member holds is in doubt.
            if (!lost.empty() && member && matchingItem(*member) && !failed_.count(*member))
                fail(*member, QString::fromStdString(lost));
        }
    } catch (const SysError& error) {
        // Nothing after a damaged header can be read; what came before stays.
        damage = error.message;
    }
    // An archive of which not one member can be read is unreadable, as for a listing.
    if (all_ && !anyHeader_ && !damage.isEmpty())
        throw SysError(damage, 0);
    for (auto& file : written_)
        if (file.second < 0)
            file.second = reader.consumed();
    passOver_ = true;
    resolveLinks();
    reportUnchecked(reader);
    if (madeTo_)
        folderTimes_.apply(folders_, to_);
    if (!damage.isEmpty() && reader.streamEndFailed())
        // Every member was read; the stream failed after them, and the files
        // it may have made wrong are named above.
        failNameless(damage);
    else if (!damage.isEmpty())
        reportDamage(reader, damage);
    else if (all_ && reader.isZip() && (!reader.firstWarning().empty() || !failures_.empty()))
        // Something went wrong with the zip's members: those it names that
        // libarchive never delivered would otherwise go unsaid.
        reportUnwritten(reader, reader.firstWarning().empty()
                                    ? Lang::text("Not read: the archive is damaged", "Non lu : l'archive est abîmée")
                                    : Lang::text("Not read: ", "Non lu : ") + QString::fromStdString(reader.firstWarning()));
    countNameless();
    std::vector<std::string> made(tops_.begin(), tops_.end());
    if (!failures_.empty())
        throw Archives::ExtractError(std::move(made), std::move(failures_));
    return made;
}

void ArchiveExtract::fail(const std::string& member, const QString& reason, int code)
{
    failed_.insert(member);
    failures_.push_back(Archives::Failure{member, reason, code});
}

void ArchiveExtract::leaveOut(const std::string& member, const QString& reason)
{
    fail(member, reason);
    failures_.back().byRule = true;
}

// What the damage may have cut short. For chosen items: those no member
// reached, and folder items, whose later members were never read; a file
// written whole is complete. For everything: each member a zip's central
// directory or a second pass over the headers names that was not written; else
// each top-level folder met and, for the members never reached, a line of the
// damage itself, so it never passes unsaid.
void ArchiveExtract::reportDamage(ArchiveReader& reader, const QString& damage)
{
    if (!all_) {
        for (const std::string& item : items_)
            if (!complete_.count(item) && !failed_.count(item))
                fail(item, damage);
        return;
    }
    const bool complete = reportUnwritten(reader, damage) || reportNotReached();
    if (!complete) {
        for (const std::string& top : topFolders_)
            if (!failed_.count(top))
                fail(top, damage);
    }
    if (failures_.empty() || !complete) {
        Archives::Failure failure{std::string(),
                                  Lang::text("Not read after the damage: ", "Non lu après le dommage : ") + damage};
        failure.reasonFirst = true;
        failures_.push_back(std::move(failure));
    }
}

// Names each member after the last one reached that was neither written nor
// named already, from a second pass over the headers alone: a format whose
// headers lie apart from the data (7z, a zip) or whose data can be passed over
// unread gets further that way. False when that pass cannot reach the end either.
bool ArchiveExtract::reportNotReached()
{
    try {
        ArchiveReader names(archive_, token_);
        for (int64_t index = 0;; ++index) {
            archive_entry* header = names.next();
            if (!header)
                return true;
            const std::optional<std::string> raw = names.memberName(header);
            if (index > reached_ && names.headerFailure().empty() && raw && !raw->empty()) {
                const std::optional<std::string> path = Archives::clean(*raw);
                // A name of slashes and dots only is the archive's root.
                if (path || refusedWanted(*raw)) {
                    const std::string& member = path ? *path : *raw;
                    const auto found = names_.find(member);
                    if ((found == names_.end() || !found->second.done) && !failed_.count(member))
                        fail(member, notReached());
                }
            }
            names.skip();
        }
    } catch (const SysError&) {
        return false;
    }
}

// Names, with `reason`, each member a zip's central directory holds that was
// neither written nor named already: libarchive reads a zip through its local
// headers, and a damaged zip can send it past some. False when the archive has
// no readable central directory.
bool ArchiveExtract::reportUnwritten(ArchiveReader& reader, const QString& reason)
{
    const std::optional<std::vector<std::string>> named =
        reader.isZip() ? ZipNameFlags::memberNames(reader.fd()) : std::nullopt;
    if (!named)
        return false;
    for (const std::string& shown : *named) {
        const std::optional<std::string> path = Archives::clean(shown);
        if (!path) {
            if (refusedWanted(shown) && !failed_.count(shown))
                fail(shown, reason);
            continue;
        }
        const auto found = names_.find(*path);
        if ((found != names_.end() && found->second.done) || failed_.count(*path) || failed_.count(shown))
            continue;
        fail(*path, reason);
    }
    return true;
}

const std::string* ArchiveExtract::matchingItem(const std::string& member) const
{
    static const std::string everything;
    if (all_)
        return &everything;
    for (const std::string& item : items_)
        if (isWithin(member, item))
            return &item;
    return nullptr;
}

// Whether a member refused by the path rule was asked for: when everything is,
// any name with a ".." component; otherwise when the part of its name before
// the first ".." lies within an item ("d/../../x" within "d"). A name that is
// only slashes and dots is the archive's root, not a member.
bool ArchiveExtract::refusedWanted(const std::string& raw) const
{
    std::string lead;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = start;
        while (end < raw.size() && raw[end] != '/')
            ++end;
        const std::string_view part(raw.data() + start, end - start);
        if (part == "..")
            return all_ || (!lead.empty() && matchingItem(lead));
        if (!part.empty() && part != ".") {
            if (!lead.empty())
                lead += '/';
            lead.append(part);
        }
        start = end + 1;
    }
    return false;
}

std::string ArchiveExtract::relativeFor(const std::string& item, const std::string& member) const
{
    const std::string base = parentOf(item);
    return base.empty() ? member : member.substr(base.size() + 1);
}

void ArchiveExtract::recordTop(const std::string& relative)
{
    // Members come grouped by folder: most share the top-level name recorded last.
    const size_t slash = relative.find('/');
    const std::string_view top(relative.data(), slash == std::string::npos ? relative.size() : slash);
    if (!tops_.empty() && top == lastTop_)
        return;
    lastTop_.assign(top);
    tops_.insert(Sys::join(to_, lastTop_));
}

std::pair<const std::string, ArchiveExtract::Name>& ArchiveExtract::bind(const std::string& path, int32_t node)
{
    auto [at, inserted] = names_.try_emplace(path);
    if (!inserted) {
        // A new member of this name replaces the file: the file it named, if
        // another name still shares it, is no longer found here.
        const int32_t old = at->second.node;
        if (old >= 0 && nodes_[size_t(old)].holder == &*at)
            nodes_[size_t(old)].holder = nullptr;
        at->second = Name{};
    }
    at->second.node = node;
    return *at;
}

void ArchiveExtract::failNameless(const QString& reason, const QString& several, const QString& detail)
{
    // A damaged stream can give many members alike: one line says them all.
    const auto [it, added] = nameless_.try_emplace(reason + detail, Nameless{failures_.size(), 0, several, detail});
    if (++it->second.count > 1)
        return;
    Archives::Failure failure{std::string(), reason + detail};
    failure.reasonFirst = true;
    failures_.push_back(std::move(failure));
}

void ArchiveExtract::countNameless()
{
    for (const auto& [reason, line] : nameless_) {
        if (line.count < 2)
            continue;
        failures_[line.at].reason = line.several.isEmpty()
                                        ? reason + Lang::text(" (%1 times)", " (%1 fois)").arg(line.count)
                                        : line.several.arg(line.count) + line.detail;
    }
    nameless_.clear();
}

std::optional<std::string> ArchiveExtract::handle(ArchiveReader& reader, archive_entry* header, int64_t index)
{
    const std::optional<std::string> raw = reader.memberName(header);
    if (!reader.headerFailure().empty()) {
        // libarchive lost this member's header but goes on with the next one.
        const QString reason = QString::fromStdString(reader.headerFailure());
        const std::optional<std::string> path = raw ? Archives::clean(*raw) : std::nullopt;
        if (path && matchingItem(*path) && !failed_.count(*path))
            fail(*path, reason);
        else if (!path && raw && !raw->empty() && refusedWanted(*raw))
            fail(*raw, reason);
        else if ((!raw || raw->empty()) && all_)
            failNameless(Lang::text("Unreadable member: ", "Membre illisible : ") + reason);
        return std::nullopt;
    }
    if (!raw || raw->empty()) {
        // Nothing to name it by, but it is not written: the run is no success.
        if (all_) {
            const QString warning = reader.headerWarning().empty()
                                        ? QString()
                                        : Lang::text(": ", " : ") + QString::fromStdString(reader.headerWarning());
            failNameless(Lang::text("A member without a name (not extracted)", "Un membre sans nom (non extrait)"),
                         Lang::text("%1 members without a name (not extracted)", "%1 membres sans nom (non extraits)"),
                         warning);
        }
        return std::nullopt;
    }
    const std::optional<std::string> path = Archives::clean(*raw);
    if (!path) {
        if (refusedWanted(*raw))
            leaveOut(*raw, Lang::text("Refused: the name leads out of the folder", "Refusé : le nom sort du dossier"));
        return std::nullopt;
    }
    const ArchiveReader::Type type = ArchiveReader::type(header);
    const std::string* item = matchingItem(*path);
    if (all_ && (type == ArchiveReader::Type::folder || path->find('/') != std::string::npos)) {
        const std::string_view top(path->data(), std::min(path->find('/'), path->size()));
        if (topFolders_.empty() || top != lastTopFolder_) {
            lastTopFolder_.assign(top);
            topFolders_.insert(lastTopFolder_);
        }
    }
    switch (type) {
    case ArchiveReader::Type::symlink:
        bind(*path, -1);
        if (item)
            leaveOut(*path, notExtracted(Lang::text("Symbolic link", "Lien symbolique")));
        return path;
    case ArchiveReader::Type::fifo:
    case ArchiveReader::Type::characterDevice:
    case ArchiveReader::Type::blockDevice:
    case ArchiveReader::Type::socket: {
        bind(*path, -1);
        static constexpr Archives::Special specials[] = {Archives::Special::fifo, Archives::Special::characterDevice,
                                                         Archives::Special::blockDevice, Archives::Special::socket};
        if (item)
            leaveOut(*path, notExtracted(Archives::specialKind(specials[int(type) - int(ArchiveReader::Type::fifo)])));
        return path;
    }
    case ArchiveReader::Type::folder: {
        Name& name = bind(*path, -1).second;
        if (!item)
            return path;
        const std::string relative = relativeFor(*item, *path);
        try {
            folderFd(relative);
            folderTimes_.note(relative, memberDate(header));
            recordTop(relative);
            name.done = true;
        } catch (const SysError& error) {
            fail(*path, error.message, error.code);
        }
        return path;
    }
    default: break;
    }

    // A regular file, or a hard link to one: the file it names.
    const bool link = ArchiveReader::hardlinkName(header).has_value();
    int32_t node = -1;
    if (link) {
        const std::optional<std::string> target = ArchiveReader::cleanHardlink(header);
        const auto found = target ? names_.find(*target) : names_.end();
        if (found == names_.end() || found->second.node < 0) {
            bind(*path, -1);
            if (!item)
                return path;
            if (!target)
                leaveOut(*path, Lang::text("Hard link to outside the archive (refused)",
                                       "Lien physique vers l'extérieur de l'archive (refusé)"));
            else if (found == names_.end())
                fail(*path, Lang::text("Hard link to a member not in the archive: ",
                                       "Lien physique vers un membre absent de l'archive : ")
                                + pathText(*target));
            else
                leaveOut(*path, notExtracted(Lang::text("Hard link to a member that is not a file",
                                                    "Lien physique vers un membre qui n'est pas un fichier")));
            return path;
        }
        node = found->second.node;
        nodes_[size_t(node)].linked = true;
        anyLink_ = true;
    } else {
        node = int32_t(nodes_.size());
        nodes_.push_back(Node{});
    }
    // A size the header does not give may still hide a file's data; a link's
    // data is its file's unless its format stores data with links.
    const bool hasData = link ? reader.linkCarriesData(header)
                              : !archive_entry_size_is_set(header) || archive_entry_size(header) > 0;
    if (hasData)
        nodes_[size_t(node)] = Node{index, nullptr, nodes_[size_t(node)].linked};
    auto& bound = bind(*path, node);
    Name& name = bound.second;
    name.mtime = memberDate(header);
    if (!item)
        return path;
    if (archive_entry_is_encrypted(header)) {
        Archives::Failure failure{*path, Lang::text("Encrypted (not supported): ", "Chiffré (non pris en charge) : ")};
        failure.reasonFirst = true;
        failure.byRule = true;
        failed_.insert(*path);
        failures_.push_back(std::move(failure));
        return path;
    }
    name.wanted = true;
    if (link && !hasData) {
        // Its data is the file's: copied now when a written file holds it, else
        // once the pass is over (cpio brings the data with a later name).
        const Node& file = nodes_[size_t(node)];
        if (file.data >= 0 && file.holder && file.holder->second.held == file.data)
            copyFile(file.holder->first, *path, name);
        return path;
    }
    const std::string relative = relativeFor(*item, *path);
    try {
        writeFile(relative, name.mtime, *path, announcedSize(header), archiveSource(reader),
                  reader.zeroTailImplied(header));
        noteWritten(*path);
        name.held = hasData ? index : -1;
        name.done = true;
        if (hasData)
            nodes_[size_t(node)].holder = &bound;
        recordTop(relative);
        if (*path == *item)
            complete_.insert(*item);
    } catch (const SysError& error) {
        name.wanted = false;
        // The warning that came with the header says why the data is not there.
        fail(*path, withWarning(error.message, reader.headerWarning()), error.code);
    }
    return path;
}

void ArchiveExtract::noteWritten(const std::string& member)
{
    written_.emplace_back(member, passOver_ ? INT64_MAX : -1);
}

// A stream's check comes after the data it covers, and a decoder may hand out
// wrong bytes before it finds them wrong: files written whole from the data
// past the last check that held may be wrong.
void ArchiveExtract::reportUnchecked(const ArchiveReader& reader)
{
    QString reason;
    switch (reader.streamDamage()) {
    case DecodedStream::Damage::none: return;
    case DecodedStream::Damage::check:
        reason = Lang::text("written from a stream whose checksum failed",
                            "écrit depuis un flux dont la somme de contrôle a échoué");
        break;
    case DecodedStream::Damage::truncated:
        reason = Lang::text("written from a stream cut short", "écrit depuis un flux tronqué");
        break;
    case DecodedStream::Damage::undecodable:
        reason = Lang::text("written from a stream that cannot be decoded",
                            "écrit depuis un flux qui ne peut pas être décodé");
        break;
    case DecodedStream::Damage::readError:
        reason = Lang::text("written from a stream that could not be read to its end",
                            "écrit depuis un flux qui n'a pas pu être lu jusqu'au bout");
        break;
    }
    for (const auto& [member, end] : written_)
        if (end > reader.verified() && !failed_.count(member)) {
            fail(member, reason);
            failures_.back().doubtful = true;
        }
}

ArchiveExtract::Source ArchiveExtract::archiveSource(ArchiveReader& reader)
{
    return [&reader](char* buffer, size_t size) {
        const int64_t n = reader.read(buffer, size);
        if (n < 0)
            throw SysError(QString::fromStdString(reader.errorText(ArchiveReader::unreadableData())), 0);
        return n;
    };
}

int ArchiveExtract::folderFd(const std::string& relative)
{
    if (!madeTo_) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(to_), error);
        madeTo_ = true;
    }
    return folders_.open(relative.empty() ? to_ : Sys::join(to_, relative), to_.size(), true, 0777);
}

int64_t ArchiveExtract::copyInto(int fd, std::optional<int64_t> mtime, int64_t size, const Source& source, bool holes)
{
    int64_t total = 0;
    for (;;) {
        token_ ? token_->throwIfCancelled() : void();
        const int64_t n = source(buffer_.data(), buffer_.size());
        if (n == 0)
            break;
        // Bytes past the announced size are read (a check at the data's end may
        // still fail) but not written.
        const int64_t keep = size < 0 ? n : std::min(n, size - total);
        if (holes) {
            writeKeepingHoles(fd, buffer_.data(), keep);
        } else {
            for (int64_t done = 0; done < keep;) {
                const ssize_t w = ::write(fd, buffer_.data() + done, size_t(keep - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    throw SysError::fromErrno(errno);
                done += w;
            }
        }
        total += keep;
        if (bytesOut_)
            bytesOut_->fetch_add(keep, std::memory_order_relaxed);
        if (blockWritten)
            blockWritten(total);
    }
    // A sparse member's data ends with its last range: a hole after it is never
    // read, the size makes it.
    if (holes && size > total)
        total = size;
    if (size >= 0 && total < size)
        throw SysError(Lang::text("The data ends before the announced size (%1 of %2 bytes)",
                                  "Les données s'arrêtent avant la taille annoncée (%1 octets sur %2)")
                           .arg(total)
                           .arg(size),
                       0);
    // A hole at the end has no data to write: the size makes it.
    if (holes && ::ftruncate(fd, total) != 0)
        throw SysError::fromErrno(errno);
    if (mtime) {
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(*mtime), 0}};
        ::futimens(fd, times);
    }
    return total;
}

int64_t ArchiveExtract::writeFile(const std::string& relative, std::optional<int64_t> mtime, const std::string& member,
                                  int64_t size, const Source& source, bool holes)
{
    const int dir = folderFd(parentOf(relative));
    const std::string name = lastOf(relative);
    if (progress_)
        progress_(lastOf(member));

    // A small file under a free name, or any file of a private folder: written
    // in place. O_EXCL never opens an existing name (nor follows a link
    // there); what exists is replaced below.
    if (privateTo_ || (size >= 0 && size <= directLimit)) {
        UniqueFd file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file && errno != EEXIST)
            throw SysError::fromErrno(errno);
        if (file) {
            try {
                return copyInto(file.get(), mtime, size, source, holes);
            } catch (...) {
                // Only the file this call made goes: the name may have been taken over since.
                struct stat ours {};
                struct stat there {};
                if (::fstat(file.get(), &ours) == 0
                    && ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0
                    && there.st_dev == ours.st_dev && there.st_ino == ours.st_ino)
                    ::unlinkat(dir, name.c_str(), 0);
                throw;
            }
        }
    }

    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = temporaryName(privateTo_);
        file.reset(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file && errno != EEXIST)
            break;
    }
    if (!file)
        throw SysError::fromErrno(errno);

    int64_t total = 0;
    try {
        total = copyInto(file.get(), mtime, size, source, holes);
    } catch (...) {
        file.reset();
        ::unlinkat(dir, temporary.c_str(), 0);
        throw;
    }
    file.reset();
    if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir, temporary.c_str(), 0);
        throw SysError::fromErrno(error);
    }
    return total;
}


void ArchiveExtract::copyFile(const std::string& from, const std::string& member, Name& name)
{
    const std::string source = relativeFor(*matchingItem(from), from);
    const std::string relative = relativeFor(*matchingItem(member), member);
    if (relative == source)
        return;
    try {
        UniqueFd file(::openat(folderFd(parentOf(source)), lastOf(source).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file)
            throw SysError::fromErrno(errno);
        writeFile(relative, name.mtime, member, -1, [fd = file.get()](char* buffer, size_t size) {
            for (;;) {
                const ssize_t n = ::read(fd, buffer, size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw SysError::fromErrno(errno);
                return int64_t(n);
            }
        });
        file.reset();
        noteWritten(member);
        name.held = nodes_[size_t(name.node)].data;
        name.done = true;
        recordTop(relative);
        if (member == *matchingItem(member))
            complete_.insert(member);
    } catch (const SysError& error) {
        name.wanted = false;
        fail(member, error.message, error.code);
    }
}

// Gives every wanted name of a linked file the file's final data: copied from
// a written name that holds it, else read from the archive in one more pass for
// all such files at once.
void ArchiveExtract::resolveLinks()
{
    if (!anyLink_)
        return;
    std::map<int64_t, std::vector<std::pair<const std::string, Name>*>> fromArchive;
    for (auto& entry : names_) {
        Name& name = entry.second;
        if (!name.wanted || name.node < 0)
            continue;
        const Node& file = nodes_[size_t(name.node)];
        if (!file.linked || name.held == file.data)
            continue;
        if (file.data < 0) {
            // Every name of the file is empty in the archive: an empty file is right.
            const std::string relative = relativeFor(*matchingItem(entry.first), entry.first);
            try {
                writeFile(relative, name.mtime, entry.first, 0, [](char*, size_t) { return int64_t(0); });
                name.held = -1;
                name.done = true;
                recordTop(relative);
            } catch (const SysError& error) {
                name.wanted = false;
                fail(entry.first, error.message, error.code);
            }
        } else if (file.holder && file.holder->second.held == file.data && file.holder->second.node == name.node) {
            copyFile(file.holder->first, entry.first, name);
        } else {
            fromArchive[file.data].push_back(&entry);
        }
    }
    if (!fromArchive.empty())
        readLinkedFromArchive(fromArchive);
}

void ArchiveExtract::readLinkedFromArchive(
    const std::map<int64_t, std::vector<std::pair<const std::string, Name>*>>& wanted)
{
    auto next = wanted.begin();
    auto failRest = [&](const QString& reason, int code) {
        for (; next != wanted.end(); ++next)
            for (auto* entry : next->second) {
                entry->second.wanted = false;
                fail(entry->first, reason, code);
            }
    };
    try {
        ArchiveReader reader(archive_, token_);
        for (int64_t index = 0; next != wanted.end(); ++index) {
            archive_entry* header = reader.next();
            if (!header)
                break;
            if (index != next->first) {
                reader.skip();
                continue;
            }
            const std::vector<std::pair<const std::string, Name>*>& names = next->second;
            ++next;
            auto* first = names.front();
            const std::string relative = relativeFor(*matchingItem(first->first), first->first);
            try {
                writeFile(relative, first->second.mtime, first->first, announcedSize(header), archiveSource(reader),
                          reader.zeroTailImplied(header));
                first->second.held = index;
                first->second.done = true;
                recordTop(relative);
            } catch (const SysError& error) {
                for (auto* entry : names) {
                    entry->second.wanted = false;
                    fail(entry->first, withWarning(error.message, reader.headerWarning()), error.code);
                }
                continue;
            }
            for (size_t i = 1; i < names.size(); ++i)
                copyFile(first->first, names[i]->first, names[i]->second);
            reader.skip();
        }
    } catch (const SysError& error) {
        failRest(error.message, error.code);
        return;
    }
    failRest(Lang::text("Damaged archive", "Archive abîmée"), 0);
}
