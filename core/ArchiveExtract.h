#pragma once

#include "core/Archives.h"
#include "core/FolderChain.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ArchiveReader;
struct archive_entry;

// One extraction of archive members into a folder, in one sequential pass, and
// one more pass for the hard-link groups whose data lies in members not chosen.
// A small file whose name is free is written straight under that name, and
// removed again (when it is still ours) if writing fails or is cancelled. A
// large file, one of unknown size, or one replacing an existing name is written
// under a temporary name in its folder and renamed into place once complete.
// Either way a failure or a cancellation leaves no truncated file under a
// member's name, and an existing file is only ever replaced whole. Folders
// below `to` are entered with O_NOFOLLOW, so no link on disk redirects a write;
// symbolic-link and special members are never created. A member that cannot be written is recorded and the next one goes on.
class ArchiveExtract {
public:
    // Files announced at most this size are written straight under their name
    // when it is free: no temporary name, no rename.
    static constexpr int64_t directLimit = int64_t(1) << 20;

    ArchiveExtract(std::string archive, const std::vector<std::string>& items, std::string to,
                   CancelTokenPtr token, Archives::Progress progress);
    ~ArchiveExtract();
    ArchiveExtract(const ArchiveExtract&) = delete;
    ArchiveExtract& operator=(const ArchiveExtract&) = delete;

    // The sorted top-level paths made in `to`. Throws Archives::ExtractError when
    // any member was left out, SysError when the archive cannot be opened,
    // CancelledError when cancelled.
    std::vector<std::string> run();

private:
    // Reads up to `size` bytes into the buffer; 0 at the end. Throws on failure.
    using Source = std::function<int64_t(char* buffer, size_t size)>;

    // A file whose data belongs to a hard-link group and is not at hand when its
    // header is met: a link member without data, or a group's first name that
    // cpio stores empty, its data coming with the last link.
    struct Pending {
        std::string relative; // destination below `to`
        std::string member;   // the member it stands for
        int64_t mtime = 0;
    };
    struct Written {
        std::string relative;
        int64_t bytes = 0;
        int64_t mtime = 0;
    };

    void handle(ArchiveReader& reader, archive_entry* header, int64_t index);
    const std::string* matchingItem(const std::string& member) const;
    const std::string* itemOfRefused(const std::string& raw) const;
    std::string relativeFor(const std::string& item, const std::string& member) const;
    void recordTop(const std::string& relative);
    void fail(const std::string& member, const QString& reason, int code = 0);

    // Descriptor of the folder `relative` below `to`, created as needed.
    int folderFd(const std::string& relative);
    // Writes one file from `source`; `size` is the size the header announces,
    // -1 when unknown. Returns the bytes written.
    int64_t writeFile(const std::string& relative, int64_t mtime, const std::string& member, int64_t size,
                      const Source& source);
    int64_t copyInto(int fd, int64_t mtime, const Source& source);
    Source archiveSource(ArchiveReader& reader);
    void resolveLinks();
    void copyGroup(const std::string& source, const std::vector<Pending>& files, size_t from);
    void readGroupsFromArchive(const std::map<int64_t, std::string>& holders);
    void reportDamage(const QString& damage);

    std::string archive_;
    std::vector<std::string> items_;
    std::string to_;
    CancelTokenPtr token_;
    Archives::Progress progress_;
    std::vector<char> buffer_;
    std::set<std::string> tops_;
    std::vector<Archives::Failure> failures_;
    std::set<std::string> failed_;   // members named in failures_
    std::set<std::string> matched_;  // items that some member matched
    std::set<std::string> complete_; // file items written whole
    // The folders from `to` down to the last one written in, a bounded number of
    // them open however deep the members lie.
    FolderChain folders_;
    bool madeTo_ = false;

    // Hard-link groups, keyed by the member path that the links name.
    std::map<std::string, bool> seen_;            // member path -> is a regular file
    std::map<std::string, int64_t> dataHolder_;   // group -> header index of the member carrying its data
    std::map<int64_t, Written> writtenAt_;        // header index -> file written from it
    std::map<std::string, Written> written_;      // member path -> file written for it
    std::set<std::string> linkedGroups_;          // groups that some link member names
    std::map<std::string, std::vector<Pending>> pending_;
};
