#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct archive;
struct archive_entry;

// One libarchive read handle over an archive file, freed with the object. Listing
// and extraction share its opening rules, its header loop and its member naming.
class ArchiveReader {
public:
    // Opens the file by its path bytes with every filter and format libarchive
    // reads. Throws SysError (code 0) with libarchive's text when it cannot.
    explicit ArchiveReader(const std::string& path);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next header, or null at the end of the archive. Throws SysError with
    // libarchive's text, else "Damaged archive", when a header cannot be read, and
    // also when the reader keeps asking for a retry.
    archive_entry* next();

    // Reads member data; the result of archive_read_data.
    int64_t read(void* buffer, size_t size);
    // libarchive's last error text, or `fallback` when it has none.
    std::string errorText(const char* fallback) const;

    archive* handle() const { return handle_; }

    // The member's name: the UTF-8 form when libarchive can convert it, else the
    // raw bytes with invalid UTF-8 replaced. None when the member has no name.
    static std::optional<std::string> memberName(archive_entry* entry);
    // The name of the member a hard link points to, in the same form; none when
    // the member is not a hard link.
    static std::optional<std::string> hardlinkName(archive_entry* entry);
    static bool isSymlink(archive_entry* entry);
    // A folder member: the folder type, or a raw name that ends with "/".
    static bool isFolder(archive_entry* entry);

    // Consecutive retry answers accepted before the archive counts as damaged.
    static constexpr int maxRetries = 64;
    // The header call, replaceable by tests that need a misbehaving reader.
    static int (*readNextHeader)(archive*, archive_entry**);

private:
    archive* handle_ = nullptr;
    int retries_ = 0; // consecutive retry answers
};
