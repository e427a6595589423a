#pragma once

#include "platform/CancelToken.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct archive;
struct archive_entry;
class ZipNameFlags;

// One libarchive read handle over an archive file, freed with the object. Listing
// and extraction share its opening rules, its header loop and its member naming.
//
// Only a regular file is ever opened: the path is first opened with O_PATH and
// checked, so a FIFO or a device named like an archive is refused without
// blocking and without being opened for reading. Every byte libarchive reads
// passes through this reader, which checks the cancellation token on each block,
// so a long member (read or skipped) stops within one block of a cancel.
class ArchiveReader {
public:
    // Throws SysError (code 0 with libarchive's text, or the system's error
    // when the file cannot be opened or is not a regular file).
    explicit ArchiveReader(const std::string& path, CancelTokenPtr token = nullptr);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next header, or null at the end of the archive. Throws SysError with
    // libarchive's text, else "Damaged archive", when a header cannot be read, and
    // also when the reader keeps asking for a retry; CancelledError when cancelled.
    archive_entry* next();

    // Reads member data: the result of archive_read_data (negative on a failure,
    // see errorText). Throws CancelledError when the token was set.
    int64_t read(void* buffer, size_t size);
    // Passes over the member's data. Throws CancelledError when cancelled,
    // SysError with libarchive's text when the data cannot be passed over.
    void skip();
    // libarchive's text for the first header delivered with a warning (a zip
    // whose directory and local headers disagree); empty when none was.
    const std::string& firstWarning() const { return firstWarning_; }
    // libarchive's last error text, or `fallback` when it has none.
    std::string errorText(const char* fallback) const;

    archive* handle() const { return handle_; }
    // The archive file's descriptor, open for reading (read it with pread only).
    int fd() const;
    // Whether libarchive reads the archive as a zip.
    bool isZip() const;

    // The member's path as stored (raw bytes, never re-encoded); none when it
    // has no name. "\" is a byte of the name, except in zip members written
    // without the UTF-8 flag (Windows tools), where libarchive makes it "/".
    std::optional<std::string> memberName(archive_entry* entry);
    // The stored name of the member a hard link points to; none when it is no hard link.
    static std::optional<std::string> hardlinkName(archive_entry* entry);

    // The member's path cleaned; none when unnamed or refused.
    std::optional<std::string> cleanName(archive_entry* entry);
    // The hard link's target cleaned; none when refused or no link.
    static std::optional<std::string> cleanHardlink(archive_entry* entry);

    enum class Type { file, folder, symlink, fifo, characterDevice, blockDevice, socket };
    static Type type(archive_entry* entry);
    // A folder member: the folder type, or a raw name that ends with "/".
    static bool isFolder(archive_entry* entry);

    // Consecutive retry answers accepted before the archive counts as damaged.
    static constexpr int maxRetries = 64;
    // The header call, replaceable by tests that need a misbehaving reader.
    static int (*readNextHeader)(archive*, archive_entry**);

    struct Source; // the file and the token behind libarchive's read callbacks

private:
    void throwIfCancelled() const;

    archive* handle_ = nullptr;
    std::unique_ptr<Source> source_;
    std::unique_ptr<ZipNameFlags> zipFlags_;
    int retries_ = 0;       // consecutive retry answers
    size_t headers_ = 0;    // headers delivered so far
    bool zipRead_ = false;  // zipFlags_ was looked for
    bool lastRetry_ = false; // the last header answer was a retry
    std::string fatal_;      // libarchive's text after a fatal data error
    std::string firstWarning_;
};
