#include "transfer/TransferScan.h"

#include "core/DirWalk.h"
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
};

// One folder of the tree as the walk found it; ops are emitted from the finished
// tree, because the walk's order (each sub-folder entered where it is met) is not
// the order in which operations run.
struct Folder {
    std::string src;
    std::string dst;
    std::string prefix; // src with one final "/", as the walk builds child paths
    std::vector<FileEntry> files;
    std::vector<std::unique_ptr<Folder>> folders;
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

    Folder root{folder, destination, withSlash(folder), {}, {}};
    std::vector<Folder*> open{&root}; // the chain of folders being walked

    DirWalk walk;
    walk.onEntry = [&](const DirWalk::Entry& entry) {
        if (job_.cancelRequested.load())
            return DirWalk::Action::Stop;
        const std::string_view parentPrefix(entry.path.data(), entry.path.size() - entry.name.size());
        while (open.size() > 1 && open.back()->prefix != parentPrefix)
            open.pop_back();
        Folder& parent = *open.back();
        const std::string name(entry.name);
        if (S_ISDIR(entry.st.st_mode)) {
            auto child = std::make_unique<Folder>();
            child->src = entry.path;
            child->dst = Sys::join(parent.dst, name);
            child->prefix = withSlash(entry.path);
            open.push_back(child.get());
            parent.folders.push_back(std::move(child));
        } else {
            const bool isLink = S_ISLNK(entry.st.st_mode);
            const int64_t size = isLink ? 0 : int64_t(entry.st.st_size);
            parent.files.push_back({name, size, Timestamp::fromTimespec(entry.st.st_mtim), isLink});
        }
        return DirWalk::Action::Continue;
    };
    // A folder that cannot be listed, or an entry whose status cannot be read for
    // any reason but its disappearance, is one error line; the rest goes on.
    walk.onError = [&](const std::string& path, int error) {
        job_.addError(pathText(path) + QStringLiteral(" : ") + SysError::fromErrno(error).message);
    };
    walk.walk(folder);

    // Depth first with an explicit stack: a folder's creation, its files from the
    // last name to the first, then its sub-folders from the first name to the last.
    const auto byName = [](const auto& a, const auto& b) { return a < b; };
    std::vector<Folder*> stack{&root};
    while (!stack.empty()) {
        if (job_.cancelRequested.load())
            return;
        Folder* current = stack.back();
        stack.pop_back();
        ops.push_back({TransferOp::Kind::mkdir, current->src, current->dst, 0, Timestamp::none()});
        if (job_.kind == JobKind::move)
            movedFolders.push_back(current->src);

        std::sort(current->files.begin(), current->files.end(),
                  [&](const FileEntry& a, const FileEntry& b) { return byName(a.name, b.name); });
        for (auto file = current->files.rbegin(); file != current->files.rend(); ++file) {
            ops.push_back({TransferOp::Kind::file, Sys::join(current->src, file->name),
                           Sys::join(current->dst, file->name), file->size, file->date, file->isLink});
            job_.totalBytes.fetch_add(file->size);
            job_.totalFiles.fetch_add(1);
        }
        std::sort(current->folders.begin(), current->folders.end(),
                  [&](const auto& a, const auto& b) { return byName(a->src, b->src); });
        for (auto sub = current->folders.rbegin(); sub != current->folders.rend(); ++sub)
            stack.push_back(sub->get());
    }
}
