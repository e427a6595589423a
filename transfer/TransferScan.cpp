#include "transfer/TransferScan.h"

#include "core/DirWalk.h"
#include "core/Lang.h"
#include "core/MountTable.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace {

struct FileEntry {
    std::string name;
    int64_t size;
    Timestamp date;
    bool isLink;
    mode_t mode;
    uint64_t links;
    dev_t dev;
    ino_t ino;
};

// One folder of the tree as the walk found it; ops are emitted from the finished
// tree, because the walk's order (each sub-folder entered where it is met) is not
// the order in which operations run.
struct Folder {
    std::string src;
    std::string dst;
    std::string prefix; // src with one final "/", as the walk builds child paths
    mode_t mode = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    Timestamp date = Timestamp::none();
    std::vector<FileEntry> files;
    std::vector<std::unique_ptr<Folder>> folders;
    timespec mtime{0, UTIME_OMIT}; // whole, for the copy's date
};

std::string withSlash(const std::string& path)
{
    return !path.empty() && path.back() == '/' ? path : path + '/';
}

} // namespace

void TransferScan::scan(const std::string& folder, const std::string& destination, std::vector<TransferOp>& ops,
                        std::vector<std::string>& movedFolders)
{
    if (job_.cancelRequested.load())
        return;

    Folder root{folder, destination, withSlash(folder), 0, 0, 0, Timestamp::none(), {}, {}};
    const size_t base = Sys::parent(folder).size();
    struct stat rootStatus {};
    if (::lstat(folder.c_str(), &rootStatus) == 0) {
        root.mode = rootStatus.st_mode;
        root.dev = rootStatus.st_dev;
        root.ino = rootStatus.st_ino;
        root.date = Timestamp::fromTimespec(rootStatus.st_mtim);
        root.mtime = rootStatus.st_mtim;
    }
    std::vector<Folder*> open{&root}; // the chain of folders being walked
    bool tooDeep = false;

    DirWalk walk;
    walk.onEntry = [&](const DirWalk::Entry& entry) {
        if (job_.cancelRequested.load())
            return DirWalk::Action::Stop;
        if (S_ISDIR(entry.st.st_mode) && entry.depth + 1 > kMaxLevels) {
            tooDeep = true;
            return DirWalk::Action::Stop;
        }
        const std::string_view parentPrefix(entry.path.data(), entry.path.size() - entry.name.size());
        while (open.size() > 1 && open.back()->prefix != parentPrefix)
            open.pop_back();
        Folder& parent = *open.back();
        const std::string name(entry.name);
        if (S_ISDIR(entry.st.st_mode)) {
            // A mount of proc, sysfs and the like holds no user data: it is not
            // entered, and the job says so rather than copy an empty folder.
            if (entry.st.st_dev != parent.dev) {
                const std::string type = MountTable::typeOfDevice(entry.st.st_dev);
                if (DirWalk::isVirtualFileSystemType(type)) {
                    job_.addError(pathText(entry.path) + QStringLiteral(" : ")
                                  + Lang::text("Virtual file system (", "Système de fichiers virtuel (")
                                  + QString::fromStdString(type)
                                  + Lang::text("): not copied", ") : non copié"));
                    return DirWalk::Action::Skip;
                }
            }
            auto child = std::make_unique<Folder>();
            child->src = entry.path;
            child->dst = Sys::join(parent.dst, name);
            child->prefix = withSlash(entry.path);
            child->mode = entry.st.st_mode;
            child->dev = entry.st.st_dev;
            child->ino = entry.st.st_ino;
            child->date = Timestamp::fromTimespec(entry.st.st_mtim);
            child->mtime = entry.st.st_mtim;
            open.push_back(child.get());
            parent.folders.push_back(std::move(child));
        } else {
            const bool isLink = S_ISLNK(entry.st.st_mode);
            const int64_t size = isLink ? 0 : int64_t(entry.st.st_size);
            parent.files.push_back({name, size, Timestamp::fromTimespec(entry.st.st_mtim), isLink, entry.st.st_mode,
                                    uint64_t(entry.st.st_nlink), entry.st.st_dev, entry.st.st_ino});
        }
        return DirWalk::Action::Continue;
    };
    // A folder that cannot be listed, or an entry whose status cannot be read for
    // any reason but its disappearance, is one error line; the rest goes on.
    walk.onError = [&](const std::string& path, int error) {
        job_.addError(pathText(path) + QStringLiteral(" : ") + SysError::fromErrno(error).message);
    };
    walk.walk(folder);
    if (tooDeep) {
        job_.addError(pathText(folder) + QStringLiteral(" : ")
                      + Lang::text("More than 4,096 levels of folders: not copied",
                                   "Plus de 4 096 niveaux de dossiers : non copié"));
        return;
    }

    // Depth first with an explicit stack: a folder's creation, its files from the
    // last name to the first, then its sub-folders from the first name to the
    // last, then its finishing step (an entry of the stack with `finish` set).
    const auto byName = [](const auto& a, const auto& b) { return a < b; };
    struct Step {
        Folder* folder;
        bool finish;
    };
    std::vector<Step> stack{{&root, false}};
    while (!stack.empty()) {
        if (job_.cancelRequested.load())
            return;
        const Step step = stack.back();
        Folder* current = step.folder;
        stack.pop_back();
        if (step.finish) {
            TransferOp finish{TransferOp::Kind::finishFolder, current->src, current->dst, 0, current->date};
            finish.mode = current->mode;
            finish.mtimeSeconds = int64_t(current->mtime.tv_sec);
            finish.mtimeNanos = current->mtime.tv_nsec;
            finish.srcBase = base;
            ops.push_back(std::move(finish));
            continue;
        }
        TransferOp create{TransferOp::Kind::mkdir, current->src, current->dst, 0, Timestamp::none()};
        create.mode = current->mode;
        create.srcBase = base;
        create.dev = current->dev;
        create.ino = current->ino;
        ops.push_back(std::move(create));
        if (job_.kind == JobKind::move)
            movedFolders.push_back(current->src);

        std::sort(current->files.begin(), current->files.end(),
                  [&](const FileEntry& a, const FileEntry& b) { return byName(a.name, b.name); });
        for (auto file = current->files.rbegin(); file != current->files.rend(); ++file) {
            TransferOp op{TransferOp::Kind::file, Sys::join(current->src, file->name),
                          Sys::join(current->dst, file->name), file->size, file->date, file->isLink, file->mode, base};
            op.links = file->links;
            if (file->links > 1) {
                op.dev = uint64_t(file->dev);
                op.ino = uint64_t(file->ino);
            }
            ops.push_back(std::move(op));
            job_.totalBytes.fetch_add(file->size);
            job_.totalFiles.fetch_add(1);
        }
        std::sort(current->folders.begin(), current->folders.end(),
                  [&](const auto& a, const auto& b) { return byName(a->src, b->src); });
        stack.push_back({current, true});
        for (auto sub = current->folders.rbegin(); sub != current->folders.rend(); ++sub)
            stack.push_back({sub->get(), false});
    }
}
