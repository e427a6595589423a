#include "core/ArchiveExtract.h"

#include "core/ArchiveReader.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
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
// file-name limit still leaves room for it.
std::string temporaryName()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = ".tarvelo-";
    uint64_t bits = random();
    for (int i = 0; i < 12; ++i, bits >>= 4)
        name += hex[bits & 15];
    return name + ".part";
}

// The data size the header announces, -1 when it gives none.
int64_t announcedSize(archive_entry* header)
{
    return archive_entry_size_is_set(header) ? int64_t(archive_entry_size(header)) : -1;
}

QString notExtracted(const QString& what)
{
    return what + Lang::text(" (not extracted)", " (non extrait)");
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

ArchiveExtract::~ArchiveExtract() = default;

std::vector<std::string> ArchiveExtract::run()
{
    ArchiveReader reader(archive_, token_);
    if (items_.empty())
        return {};
    buffer_.resize(blockSize);
    QString damage;
    try {
        for (int64_t index = 0;; ++index) {
            archive_entry* header = reader.next();
            if (!header)
                break;
            handle(reader, header, index);
            reader.skip();
        }
    } catch (const SysError& error) {
        // Nothing after a damaged header can be read; what came before stays.
        damage = error.message;
    }
    resolveLinks();
    if (!damage.isEmpty())
        reportDamage(damage);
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

// The items the damage may have cut short: those no member reached, and folder
// items, whose later members were never read. A file written whole is complete.
void ArchiveExtract::reportDamage(const QString& damage)
{
    for (const std::string& item : items_)
        if (!complete_.count(item) && !failed_.count(item))
            fail(item, damage);
}

const std::string* ArchiveExtract::matchingItem(const std::string& member) const
{
    for (const std::string& item : items_)
        if (isWithin(member, item))
            return &item;
    return nullptr;
}

// A member refused by the path rule belongs to an item when the part of its
// name before the first ".." lies within that item ("d/../../x" within "d").
const std::string* ArchiveExtract::itemOfRefused(const std::string& raw) const
{
    std::string lead;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = start;
        while (end < raw.size() && raw[end] != '/')
            ++end;
        const std::string_view part(raw.data() + start, end - start);
        if (part == "..")
            break;
        if (!part.empty() && part != ".") {
            if (!lead.empty())
                lead += '/';
            lead.append(part);
        }
        start = end + 1;
    }
    return lead.empty() ? nullptr : matchingItem(lead);
}

std::string ArchiveExtract::relativeFor(const std::string& item, const std::string& member) const
{
    const std::string base = parentOf(item);
    return base.empty() ? member : member.substr(base.size() + 1);
}

void ArchiveExtract::recordTop(const std::string& relative)
{
    const size_t slash = relative.find('/');
    tops_.insert(Sys::join(to_, slash == std::string::npos ? relative : relative.substr(0, slash)));
}

void ArchiveExtract::handle(ArchiveReader& reader, archive_entry* header, int64_t index)
{
    const std::optional<std::string> raw = reader.memberName(header);
    if (!raw)
        return;
    const std::optional<std::string> path = Archives::clean(*raw);
    if (!path) {
        if (itemOfRefused(*raw))
            fail(*raw, Lang::text("Refused: the name leads out of the folder", "Refusé : le nom sort du dossier"));
        return;
    }
    const ArchiveReader::Type type = ArchiveReader::type(header);
    const std::string* item = matchingItem(*path);
    if (item)
        matched_.insert(*item);
    switch (type) {
    case ArchiveReader::Type::symlink:
        seen_[*path] = false;
        if (item)
            fail(*path, notExtracted(Lang::text("Symbolic link", "Lien symbolique")));
        return;
    case ArchiveReader::Type::fifo:
    case ArchiveReader::Type::characterDevice:
    case ArchiveReader::Type::blockDevice:
    case ArchiveReader::Type::socket: {
        seen_[*path] = false;
        static constexpr Archives::Special specials[] = {Archives::Special::fifo, Archives::Special::characterDevice,
                                                         Archives::Special::blockDevice, Archives::Special::socket};
        if (item)
            fail(*path, notExtracted(Archives::specialKind(specials[int(type) - int(ArchiveReader::Type::fifo)])));
        return;
    }
    default: break;
    }
    const bool folder = type == ArchiveReader::Type::folder;
    const int64_t mtime = int64_t(archive_entry_mtime(header));
    const bool hasData = !folder && archive_entry_size(header) > 0;

    // Hard-link groups: which member carries the data of each.
    std::optional<std::string> group;
    if (!folder && ArchiveReader::hardlinkName(header)) {
        group = ArchiveReader::cleanHardlink(header);
        if (!group) {
            if (item)
                fail(*path, Lang::text("Hard link to outside the archive (refused)",
                                       "Lien physique vers l'extérieur de l'archive (refusé)"));
            return;
        }
        linkedGroups_.insert(*group);
    }
    if (!folder && hasData)
        dataHolder_[group ? *group : *path] = index;
    seen_[*path] = !folder;
    if (!item)
        return;
    const std::string relative = relativeFor(*item, *path);

    try {
        if (folder) {
            folderFd(relative);
            recordTop(relative);
            return;
        }
        if (archive_entry_is_encrypted(header)) {
            Archives::Failure failure{*path, Lang::text("Encrypted (not supported): ", "Chiffré (non pris en charge) : ")};
            failure.reasonFirst = true;
            failed_.insert(*path);
            failures_.push_back(std::move(failure));
            return;
        }
        if (group && !hasData) {
            const auto target = seen_.find(*group);
            if (target == seen_.end()) {
                fail(*path, Lang::text("Hard link to a member not in the archive: ",
                                       "Lien physique vers un membre absent de l'archive : ")
                                + pathText(*group));
            } else if (!target->second) {
                fail(*path, notExtracted(Lang::text("Hard link to a member that is not a file",
                                                    "Lien physique vers un membre qui n'est pas un fichier")));
            } else {
                pending_[*group].push_back(Pending{relative, *path, mtime});
            }
            return;
        }
        const int64_t bytes = writeFile(relative, mtime, *path, announcedSize(header), archiveSource(reader));
        const Written done{relative, bytes, mtime};
        written_[*path] = done;
        writtenAt_[index] = done;
        recordTop(relative);
        if (*path == *item)
            complete_.insert(*item);
    } catch (const SysError& error) {
        fail(*path, error.message, error.code);
    }
}

ArchiveExtract::Source ArchiveExtract::archiveSource(ArchiveReader& reader)
{
    return [&reader](char* buffer, size_t size) {
        const int64_t n = reader.read(buffer, size);
        if (n < 0)
            throw SysError(QString::fromStdString(reader.errorText("?")), 0);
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

int64_t ArchiveExtract::copyInto(int fd, int64_t mtime, const Source& source)
{
    int64_t total = 0;
    for (;;) {
        token_ ? token_->throwIfCancelled() : void();
        const int64_t n = source(buffer_.data(), buffer_.size());
        if (n == 0)
            break;
        for (int64_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer_.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw SysError::fromErrno(errno);
            done += w;
        }
        total += n;
    }
    if (mtime >= 1) {
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime), 0}};
        ::futimens(fd, times);
    }
    return total;
}

int64_t ArchiveExtract::writeFile(const std::string& relative, int64_t mtime, const std::string& member,
                                  int64_t size, const Source& source)
{
    const int dir = folderFd(parentOf(relative));
    const std::string name = lastOf(relative);
    if (progress_)
        progress_(lastOf(member));

    // A small file under a free name: written in place. O_EXCL never opens an
    // existing name (nor follows a link there); what exists is replaced below.
    if (size >= 0 && size <= directLimit) {
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            throw SysError::fromErrno(errno);
        if (fd >= 0) {
            int64_t total = 0;
            try {
                total = copyInto(fd, mtime, source);
            } catch (...) {
                // Only the file this call made goes: the name may have been taken over since.
                struct stat ours {};
                struct stat there {};
                if (::fstat(fd, &ours) == 0 && ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0
                    && there.st_dev == ours.st_dev && there.st_ino == ours.st_ino)
                    ::unlinkat(dir, name.c_str(), 0);
                ::close(fd);
                throw;
            }
            ::close(fd);
            return total;
        }
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryName();
        fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw SysError::fromErrno(errno);

    int64_t total = 0;
    try {
        total = copyInto(fd, mtime, source);
    } catch (...) {
        ::close(fd);
        ::unlinkat(dir, temporary.c_str(), 0);
        throw;
    }
    ::close(fd);
    if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir, temporary.c_str(), 0);
        throw SysError::fromErrno(error);
    }
    return total;
}

void ArchiveExtract::resolveLinks()
{
    // cpio writes a group's first name empty and its data with the last link.
    for (const std::string& group : linkedGroups_) {
        const auto first = written_.find(group);
        if (first != written_.end() && first->second.bytes == 0 && dataHolder_.count(group))
            pending_[group].push_back(Pending{first->second.relative, group, first->second.mtime});
    }
    // Groups whose data this call wrote are copied from that file; the others
    // are read in one more pass over the archive, all of them at once.
    std::map<int64_t, std::string> fromArchive;
    for (const auto& [group, files] : pending_) {
        const auto holder = dataHolder_.find(group);
        if (holder == dataHolder_.end()) {
            // Every name of the group is empty in the archive: empty files are right.
            for (const Pending& file : files) {
                try {
                    writeFile(file.relative, file.mtime, file.member, 0, [](char*, size_t) { return int64_t(0); });
                    recordTop(file.relative);
                } catch (const SysError& error) {
                    fail(file.member, error.message, error.code);
                }
            }
            continue;
        }
        const auto at = writtenAt_.find(holder->second);
        if (at != writtenAt_.end() && at->second.bytes > 0)
            copyGroup(at->second.relative, files, 0);
        else
            fromArchive.emplace(holder->second, group);
    }
    if (!fromArchive.empty())
        readGroupsFromArchive(fromArchive);
}

void ArchiveExtract::readGroupsFromArchive(const std::map<int64_t, std::string>& holders)
{
    auto next = holders.begin();
    try {
        ArchiveReader reader(archive_, token_);
        for (int64_t index = 0; next != holders.end(); ++index) {
            archive_entry* header = reader.next();
            if (!header)
                break;
            if (index != next->first) {
                reader.skip();
                continue;
            }
            const std::vector<Pending>& files = pending_[next->second];
            const Pending& first = files.front();
            ++next;
            try {
                writeFile(first.relative, first.mtime, first.member, announcedSize(header), archiveSource(reader));
                recordTop(first.relative);
            } catch (const SysError& error) {
                for (const Pending& file : files)
                    fail(file.member, error.message, error.code);
                continue;
            }
            copyGroup(first.relative, files, 1);
        }
    } catch (const SysError& error) {
        for (; next != holders.end(); ++next)
            for (const Pending& file : pending_[next->second])
                fail(file.member, error.message, error.code);
        return;
    }
    for (; next != holders.end(); ++next)
        for (const Pending& file : pending_[next->second])
            fail(file.member, Lang::text("Damaged archive", "Archive abîmée"));
}

void ArchiveExtract::copyGroup(const std::string& source, const std::vector<Pending>& files, size_t from)
{
    for (size_t i = from; i < files.size(); ++i) {
        const Pending& file = files[i];
        if (file.relative == source)
            continue;
        try {
            const int fd = ::openat(folderFd(parentOf(source)), lastOf(source).c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                throw SysError::fromErrno(errno);
            try {
                writeFile(file.relative, file.mtime, file.member, -1, [fd](char* buffer, size_t size) {
                    for (;;) {
                        const ssize_t n = ::read(fd, buffer, size);
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n < 0)
                            throw SysError::fromErrno(errno);
                        return int64_t(n);
                    }
                });
            } catch (...) {
                ::close(fd);
                throw;
            }
            ::close(fd);
            recordTop(file.relative);
        } catch (const SysError& error) {
            fail(file.member, error.message, error.code);
        }
    }
}
