#include "core/ArchiveExtract.h"

#include "core/ArchiveReader.h"
#include "core/Lang.h"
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

SysError damaged(const std::string& member)
{
    return SysError(QString::fromUtf8(member.c_str()) + QStringLiteral(" : ")
                        + Lang::text("Damaged archive", "Archive abîmée"),
                    0);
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

ArchiveExtract::~ArchiveExtract()
{
    for (const auto& [path, fd] : chain_)
        ::close(fd);
}

std::vector<std::string> ArchiveExtract::run()
{
    ArchiveReader reader(archive_);
    if (items_.empty())
        return {};
    buffer_.resize(blockSize);
    int64_t index = 0;
    for (;;) {
        token_ ? token_->throwIfCancelled() : void();
        archive_entry* header = reader.next();
        if (!header)
            break;
        handle(reader, header, index++);
    }
    resolveLinks();
    if (tops_.empty() && !skipped_.empty())
        throw SysError(skipped_.join(QLatin1Char('\n')), 0);
    return std::vector<std::string>(tops_.begin(), tops_.end());
}

const std::string* ArchiveExtract::matchingItem(const std::string& member) const
{
    for (const std::string& item : items_)
        if (isWithin(member, item))
            return &item;
    return nullptr;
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
    const std::optional<std::string> name = ArchiveReader::memberName(header);
    if (!name)
        return;
    const std::optional<std::string> path = Archives::clean(*name);
    if (!path)
        return;
    if (ArchiveReader::isSymlink(header)) {
        seen_[*path] = false;
        return;
    }
    const bool folder = ArchiveReader::isFolder(header);
    const int64_t mtime = int64_t(archive_entry_mtime(header));
    const bool hasData = !folder && archive_entry_size(header) > 0;

    // Hard-link groups: which member carries the data of each.
    std::optional<std::string> group;
    if (!folder) {
        if (const std::optional<std::string> target = ArchiveReader::hardlinkName(header)) {
            group = Archives::clean(*target);
            if (!group)
                return;
            linkedGroups_.insert(*group);
        }
        if (hasData)
            dataHolder_[group ? *group : *path] = index;
    }
    seen_[*path] = !folder;

    const std::string* item = matchingItem(*path);
    if (!item)
        return;
    const std::string relative = relativeFor(*item, *path);

    if (folder) {
        folderFd(relative);
        recordTop(relative);
        return;
    }
    if (archive_entry_is_encrypted(header)) {
        skipped_.push_back(Lang::text("Encrypted (not supported): ", "Chiffré (non pris en charge) : ")
                           + QString::fromUtf8(path->c_str()));
        return;
    }
    if (group && !hasData) {
        const auto target = seen_.find(*group);
        if (target != seen_.end() && !target->second)
            return; // a link to a symbolic link or a folder is not made, as the listing shows
        if (target == seen_.end())
            throw damaged(*path);
        pending_[*group].push_back(Pending{relative, *path, mtime});
        recordTop(relative);
        return;
    }
    const int64_t bytes = writeFile(relative, mtime, *path, [&](char* buffer, size_t size) {
        const int64_t n = reader.read(buffer, size);
        if (n < 0)
            throw SysError(QString::fromUtf8(path->c_str()) + QStringLiteral(" : ")
                               + QString::fromStdString(reader.errorText("?")),
                           0);
        return n;
    });
    const Written done{relative, bytes, mtime};
    written_[*path] = done;
    writtenAt_[index] = done;
    recordTop(relative);
}

int ArchiveExtract::folderFd(const std::string& relative)
{
    // Keep the open folders that lead to this one, close the others.
    while (!chain_.empty() && !isWithin(relative, chain_.back().first)) {
        ::close(chain_.back().second);
        chain_.pop_back();
    }
    if (chain_.empty()) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(to_), error);
        const int fd = ::open(to_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw SysError::fromErrno(errno);
        chain_.emplace_back(std::string(), fd);
    }
    while (chain_.back().first != relative) {
        const std::string& at = chain_.back().first;
        const size_t start = at.empty() ? 0 : at.size() + 1;
        const size_t end = relative.find('/', start);
        const std::string name = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const int parent = chain_.back().second;
        int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
                throw SysError::fromErrno(errno);
            fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0)
            throw SysError::fromErrno(errno);
        chain_.emplace_back(end == std::string::npos ? relative : relative.substr(0, end), fd);
    }
    return chain_.back().second;
}

int64_t ArchiveExtract::writeFile(const std::string& relative, int64_t mtime, const std::string& member,
                                  const Source& source)
{
    const int dir = folderFd(parentOf(relative));
    const std::string name = lastOf(relative);
    if (progress_)
        progress_(lastOf(member));

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryName();
        fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    const QString cantWrite = Lang::text("Can't write: ", "Écriture impossible : ")
                              + QString::fromUtf8(Sys::join(to_, relative).c_str());
    if (fd < 0)
        throw SysError(cantWrite, 0);

    int64_t total = 0;
    try {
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
    } catch (...) {
        ::close(fd);
        ::unlinkat(dir, temporary.c_str(), 0);
        throw;
    }
    ::close(fd);
    if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        ::unlinkat(dir, temporary.c_str(), 0);
        throw SysError(cantWrite, 0);
    }
    return total;
}

ArchiveExtract::Source ArchiveExtract::fileSource(const std::string& relative, int& fd)
{
    fd = ::openat(folderFd(parentOf(relative)), lastOf(relative).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw SysError::fromErrno(errno);
    return [&fd](char* buffer, size_t size) {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw SysError::fromErrno(errno);
            return int64_t(n);
        }
    };
}

void ArchiveExtract::resolveLinks()
{
    // cpio writes a group's first name empty and its data with the last link.
    for (const std::string& group : linkedGroups_) {
        const auto first = written_.find(group);
        if (first != written_.end() && first->second.bytes == 0 && dataHolder_.count(group))
            pending_[group].push_back(Pending{first->second.relative, group, first->second.mtime});
    }
    for (const auto& [group, files] : pending_)
        fillGroup(group, files);
}

void ArchiveExtract::fillGroup(const std::string& group, const std::vector<Pending>& files)
{
    const auto holder = dataHolder_.find(group);
    size_t next = 0;
    if (holder == dataHolder_.end()) {
        // Every name of the group is empty in the archive: empty files are right.
        for (const Pending& file : files)
            writeFile(file.relative, file.mtime, file.member, [](char*, size_t) { return int64_t(0); });
        return;
    }
    std::string source;
    const auto at = writtenAt_.find(holder->second);
    if (at != writtenAt_.end() && at->second.bytes > 0) {
        source = at->second.relative;
    } else {
        // The data lies in a member that this call did not extract: read it again.
        ArchiveReader reader(archive_);
        archive_entry* header = nullptr;
        for (int64_t index = 0; index <= holder->second; ++index) {
            token_ ? token_->throwIfCancelled() : void();
            header = reader.next();
            if (!header)
                throw damaged(files.front().member);
        }
        const Pending& file = files[next++];
        writeFile(file.relative, file.mtime, file.member, [&](char* buffer, size_t size) {
            const int64_t n = reader.read(buffer, size);
            if (n < 0)
                throw SysError(QString::fromUtf8(file.member.c_str()) + QStringLiteral(" : ")
                                   + QString::fromStdString(reader.errorText("?")),
                               0);
            return n;
        });
        source = file.relative;
    }
    for (; next < files.size(); ++next) {
        if (files[next].relative == source)
            continue;
        int fd = -1;
        const Source read = fileSource(source, fd);
        try {
            writeFile(files[next].relative, files[next].mtime, files[next].member, read);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
}
