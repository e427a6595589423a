#include "core/FileItem.h"

#include "core/VisibleText.h"

#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/HiddenList.h"
#include "core/Sys.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileItem::FileItem(std::string n, std::string p, bool dir, bool package, bool link, bool hidden, int64_t sz,
                   Timestamp d)
    : name(std::move(n)), path(std::move(p)), isDir(dir), isPackage(package), isLink(link), isHidden(hidden),
      size(sz), date(d)
{
}

const QString& FileItem::kind() const
{
    if (kind_.isNull())
        kind_ = isBrokenLink ? Lang::text("Broken link", "Lien brisé") : Fmt::typeName(name, isDir);
    return kind_;
}

QString FileItem::displayName() const
{
    return VisibleText::path(name);
}

Result<FileItems> FileItem::list(const std::string& dir)
{
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return SysError::fromErrno(errno);
    DIR* stream = ::fdopendir(dirFd);
    if (!stream) {
        const int error = errno;
        ::close(dirFd);
        return SysError::fromErrno(error);
    }
    FileItems items;
    bool hasHiddenFile = false;
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + '/';
    int readError = 0;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(stream);
        if (!entry) {
            readError = errno;
            break;
        }
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        std::string name(raw);
        if (name == ".hidden")
            hasHiddenFile = true;
        std::string path = prefix + name;
        const bool dotName = name[0] == '.';

        struct stat st {};
        if (::fstatat(dirFd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Still listed, with only what the name tells.
            items.push_back(std::make_shared<FileItem>(std::move(name), std::move(path), false, false, false,
                                                       dotName, 0, Timestamp::none()));
            continue;
        }
        const bool isLink = S_ISLNK(st.st_mode);
        // Linux marks no folder as one document: a folder named like a bundle
        // ("gst.plugin", "Proj.framework") is listed and entered as a folder.
        bool isDir = false;
        Timestamp targetDate;
        bool broken = false;
        if (isLink) {
            struct stat target {};
            const bool found = ::fstatat(dirFd, raw, &target, 0) == 0;
            broken = !found;
            isDir = found && S_ISDIR(target.st_mode);
            if (found)
                targetDate = Timestamp::fromTimespec(target.st_mtim);
        } else {
            isDir = S_ISDIR(st.st_mode);
        }
        const int64_t size = isDir ? -1 : int64_t(st.st_size);
        items.push_back(std::make_shared<FileItem>(std::move(name), std::move(path), isDir, false, isLink,
                                                   dotName, size, Timestamp::fromTimespec(st.st_mtim)));
        items.back()->targetDate = targetDate;
        items.back()->isBrokenLink = broken;
        items.back()->ino = uint64_t(st.st_ino);
    }
    ::closedir(stream);
    if (readError)
        return SysError::fromErrno(readError);
    if (hasHiddenFile) {
        const HiddenList hidden = HiddenList::read(Sys::join(dir, ".hidden"));
        for (const FileItemPtr& item : items)
            if (!item->isHidden && hidden.contains(item->name))
                item->isHidden = true;
    }
    return items;
}
