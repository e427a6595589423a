#pragma once

#include "core/Archives.h"
#include "core/FolderChain.h"
#include "core/FolderTimes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ArchiveReader;
struct archive_entry;

// One extraction of archive members into a folder, in one sequential pass, and
// one more pass for the hard-linked files whose data lies in members not chosen.
// A small file whose name is free is written straight under that name, and
// removed again (when it is still ours) if writing fails or is cancelled. A
// large file, one of unknown size, or one replacing an existing name is written
// under a temporary name in its folder and renamed into place once complete.
// Either way a failure or a cancellation leaves no truncated file under a
// member's name, and an existing file is only ever replaced whole. Folders
// below `to` are entered with O_NOFOLLOW, so no link on disk redirects a write;
// symbolic-link and special members are never created. A member that cannot be
// written is recorded and the next one goes on.
//
// Hard links are followed as a disk would see them: a link names the file its
// target names when the link is read, through any chain of links, and a later
// member of the target's name is a new file that the link does not follow.
// Data a link carries (cpio stores a group's data with its last name, tar may
// store it with a link of non-zero size) is the data of every name of that
// file; a link of any other format only names its file's data. A member whose
// data ends before its announced size is a failure, and bytes past that size
// are not written.
class ArchiveExtract {
public:
    // Files announced at most this size are written straight under their name
    // when it is free: no temporary name, no rename.
    static constexpr int64_t directLimit = int64_t(1) << 20;

    // Extracts the given members, each landing in `to` under its own last name.
    ArchiveExtract(std::string archive, const std::vector<std::string>& items, std::string to,
                   CancelTokenPtr token, Archives::Progress progress);
    // Extracts every member under its own path in `to`; every member not
    // written is named, whatever the listing shows of it.
    ArchiveExtract(std::string archive, std::string to, CancelTokenPtr token, Archives::Progress progress);
    ~ArchiveExtract();
    ArchiveExtract(const ArchiveExtract&) = delete;

    // `to` is the folder `fd` holds, made by the caller: everything is written
    // in through that descriptor, and `to` is never looked up by its path.
    // A private folder (one made for this extraction alone, whose own name
    // says it is unfinished) takes every file straight under its free name,
    // whatever its size, and its temporary names are visible ones: a kill
    // leaves nothing hidden in it.
    void holdTarget(int fd, bool privateFolder = false);
    ArchiveExtract& operator=(const ArchiveExtract&) = delete;

    // Adds the bytes of every block written to `written` (read by another
    // thread to show how far the extraction is).
    void countWritten(std::atomic<int64_t>* written) { bytesOut_ = written; }

    // The sorted top-level paths made in `to`. Throws Archives::ExtractError when
    // any member was left out, SysError when the archive cannot be opened (or
    // not one member can be read), CancelledError when cancelled.
    std::vector<std::string> run();

    // Test seam: called on the extracting thread with the bytes of a file
    // written so far, after each block of its data.
    static inline std::function<void(int64_t written)> blockWritten;

private:
    // Reads up to `size` bytes into the buffer; 0 at the end. Throws on failure.
    using Source = std::function<int64_t(char* buffer, size_t size)>;

    // A file as the disk would hold it: the names bound to it share its data,
    // which is that of the last member that carried data for it.
    struct Name;
    struct Node {
        int64_t data = -1; // header index of that member; -1: empty
        std::pair<const std::string, Name>* holder = nullptr; // a name whose written file holds `data`
        bool linked = false; // some link names it
    };
    // What one member path names now.
    struct Name {
        static constexpr int64_t unwritten = INT64_MIN;
        int32_t node = -1;             // -1: not a regular file (folder, link, special)
        bool wanted = false;           // to be written by this call (and not failed)
        bool done = false;             // written, or a folder made
        int64_t held = unwritten;      // the header index whose data its file holds (-1: empty)
        std::optional<int64_t> mtime;  // seconds since 1970; none when the archive gives no date
    };

    // Writes or records one member; gives its cleaned path when it has one.
    std::optional<std::string> handle(ArchiveReader& reader, archive_entry* header, int64_t index);
    // A line about no member; `several`, with %1 for the count, says the same
    // of many, and `detail` follows either.
    void failNameless(const QString& reason, const QString& several = QString(), const QString& detail = QString());
    // Says once, with their count, the lines about no member given many times.
    void countNameless();
    const std::string* matchingItem(const std::string& member) const;
    bool refusedWanted(const std::string& raw) const;
    std::string relativeFor(const std::string& item, const std::string& member) const;
    void recordTop(const std::string& relative);
    void fail(const std::string& member, const QString& reason, int code = 0);
    // A member this extraction never writes, whatever the archive holds (a
    // link, a special file, a name leading out, an encrypted file).
    void leaveOut(const std::string& member, const QString& reason);
    // Makes `path` name `node` (-1: no regular file) from now on.
    std::pair<const std::string, Name>& bind(const std::string& path, int32_t node);

    // Descriptor of the folder `relative` below `to`, created as needed.
    int folderFd(const std::string& relative);
    // Writes one file from `source`; `size` is the size the header announces,
    // -1 when unknown: no more is written, and less is a failure. `holes`: the
    // archive implies zeros the data leaves out (a sparse member, zisofs), so
    // the data may end early, and its runs of zeros become holes.
    // Returns the bytes written.
    int64_t writeFile(const std::string& relative, std::optional<int64_t> mtime, const std::string& member, int64_t size,
                      const Source& source, bool holes = false);
    // Copies at most `size` bytes (all when -1); fails when fewer come.
    int64_t copyInto(int fd, std::optional<int64_t> mtime, int64_t size, const Source& source, bool holes);
    // Writes `member` as a copy of the file written for `from`.
    void copyFile(const std::string& from, const std::string& member, Name& name);
    Source archiveSource(ArchiveReader& reader);
    void resolveLinks();
    void readLinkedFromArchive(const std::map<int64_t, std::vector<std::pair<const std::string, Name>*>>& wanted);
    void reportDamage(ArchiveReader& reader, const QString& damage);
    bool reportNotReached();
    bool reportUnwritten(ArchiveReader& reader, const QString& reason);
    // A file written whole from the archive, for the checksum at the stream's end.
    void noteWritten(const std::string& member);
    // Names the files whose data lies past the last checksum that held.
    void reportUnchecked(const ArchiveReader& reader);

    std::string archive_;
    std::vector<std::string> items_;
    bool all_ = false; // every member, each under its own path
    std::string to_;
    CancelTokenPtr token_;
    Archives::Progress progress_;
    std::atomic<int64_t>* bytesOut_ = nullptr; // counts the bytes written, when given
    std::vector<char> buffer_;
    std::set<std::string> tops_;
    std::string lastTop_; // the top-level name recorded last: members come grouped
    std::vector<Archives::Failure> failures_;
    std::set<std::string> failed_;   // members named in failures_
    struct Nameless {
        size_t at = 0; // its line in failures_
        int count = 0;
        QString several;
        QString detail;
    };
    std::map<QString, Nameless> nameless_; // lines about no member, by text
    std::set<std::string> complete_; // file items written whole
    std::set<std::string> topFolders_; // top-level folders met (everything mode)
    std::string lastTopFolder_;
    bool anyHeader_ = false;
    int64_t reached_ = -1; // the index of the last header read
    // The folders from `to` down to the last one written in, a bounded number of
    // them open however deep the members lie.
    FolderChain folders_;
    bool madeTo_ = false;
    bool privateTo_ = false;
    FolderTimes folderTimes_;
    // Files written, with how far into the archive stream their data ended
    // (-1 until known, INT64_MAX when written after the pass).
    std::vector<std::pair<std::string, int64_t>> written_;
    bool passOver_ = false; // the pass over the archive has ended

    std::unordered_map<std::string, Name> names_; // every member path met
    std::vector<Node> nodes_;
    bool anyLink_ = false;
};
