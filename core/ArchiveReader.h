#pragma once

#include "core/DecodedStream.h"
#include "core/ListProgress.h"
#include "platform/CancelToken.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

struct archive;
struct archive_entry;
class ZipNameFlags;

// One libarchive read handle over an archive file, freed with the object. Listing
// and extraction share its opening rules, its header loop and its member naming.
//
// Only a regular file is ever opened: the path is first opened with O_PATH and
// checked, so a FIFO or a device named like an archive is refused without
// blocking and without being opened for reading. Every byte libarchive reads
// passes through this reader, which checks the cancellation token (and a
// listing's stop) on each block, so a long member (read or skipped) stops
// within one block of a cancel.
//
// A compressed file is decoded here one filter layer at a time, every gzip
// layer with the faster, checked inflater; when that refuses the outermost
// stream before the archive opens, libarchive's own detection gets the file as
// it is (it may be no gzip at all, only begin like one). The stop is checked
// per block of every layer's decoded output, and at the archive's end the rest
// of the compressed stream is read and its checks held before the end is said.
// After damage in the archive itself, the stream is read on to its end too, so
// that its own damage, if any, is known (streamDamage()).
class ArchiveReader {
public:
    // Throws SysError (code 0 with libarchive's text, or the system's error
    // when the file cannot be opened or is not a regular file). `listing`, when
    // given, stops the reader as the token does once its `stopped` is set.
    explicit ArchiveReader(const std::string& path, CancelTokenPtr token = nullptr, ListProgress* listing = nullptr);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next header, or null at the end of the archive once the compressed
    // stream, read to its own end, checked out. Throws SysError with
    // libarchive's text, else "Damaged archive", when the archive cannot be read
    // on (a fatal answer, or a reader that keeps asking for a retry or failing at
    // one place) or its stream fails after its last member (streamEndFailed());
    // CancelledError when cancelled. A header libarchive could not
    // read whole but that the archive goes on after is delivered with
    // headerFailure() set: the member is lost, the next ones are not.
    archive_entry* next();
    // libarchive's text when the last header delivered could not be read (its
    // data cannot be read then); empty otherwise.
    const std::string& headerFailure() const { return headerFailure_; }
    // libarchive's text (a detail, in its own words) when the last header
    // delivered came with a warning.
    const std::string& headerWarning() const { return headerWarning_; }

    // Reads member data: the result of archive_read_data (negative on a failure,
    // see errorText). After a fatal answer the archive is never called again:
    // every later read answers ARCHIVE_FATAL. Throws CancelledError when the
    // token was set.
    int64_t read(void* buffer, size_t size);
    // Passes over the member's data. Throws CancelledError when cancelled,
    // SysError with libarchive's text when the archive cannot be read on.
    // Returns libarchive's text when only this member's data could not be
    // passed over, else an empty text.
    std::string skip();
    // Whether libarchive gave a fatal answer: the archive object is then only freed.
    bool failed() const { return !fatal_.empty(); }
    // libarchive's text for the first header delivered with a warning (a zip
    // whose directory and local headers disagree); empty when none was.
    const std::string& firstWarning() const { return firstWarning_; }
    // The text of a failure: `own`, the program's words in the interface
    // language, then ": " and the words of the code that failed as a detail:
    // libarchive's last error text, or when the decoded stream failed, its
    // text (libarchive only saw its data end). When neither says a word,
    // `alone` if given, else `own`.
    std::string errorText(const QString& own, const QString& alone = QString()) const;
    // Those words alone, empty when there are none.
    std::string detail() const;
    // The program's words for the usual failures.
    static QString unreadableArchive();
    static QString damagedArchive();
    static QString cannotReadOn();
    static QString unreadableData();

    // How the stream decoded here failed (none when it did not, was stopped,
    // or is not decoded here): the bytes decoded after `verified()` may be wrong.
    DecodedStream::Damage streamDamage() const;
    // Bytes of the decoded stream known right: up to the end of the last gzip
    // member that checked out (none for libarchive's filters, which do not
    // say); the whole stream when it is not decoded here.
    int64_t verified() const;
    // Whether every member was read and the compressed stream failed after
    // them (in its padding or its check).
    bool streamEndFailed() const { return streamEndFailed_; }
    // Bytes of the decoded stream read so far, those read after the archive's
    // end included; 0 when the file is not decoded here.
    int64_t decoded() const;
    // Bytes of the archive stream libarchive has taken so far (inflated bytes
    // for a compressed file).
    int64_t consumed() const;

    archive* handle() const { return handle_; }
    // The archive file's descriptor, open for reading (read it with pread only).
    int fd() const;
    // Whether libarchive reads the archive as a zip.
    bool isZip() const;
    // Whether the member's data may end before its size, the rest being zeros
    // that libarchive's blocks only imply: a sparse member's last hole, and the
    // last blocks of a compressed ISO file (zisofs keeps no data for a block of
    // zeros, and libarchive stops at the file's last stored block). A member
    // truly cut short (a volume of a set) has no such rule, nor has the member
    // of a header delivered with a warning (headerWarning()).
    bool zeroTailImplied(archive_entry* entry) const;

    // The member's path as stored (raw bytes, never re-encoded); none when it
    // has no name. "\" is a byte of the name, except in zip members written
    // without the UTF-8 flag (Windows tools), where libarchive makes it "/".
    std::optional<std::string> memberName(archive_entry* entry);
    // The stored name of the member a hard link points to; none when it is no hard link.
    static std::optional<std::string> hardlinkName(archive_entry* entry);
    // Whether this hard-link header brings the data of its file: only cpio
    // (a group's data comes with its last name) and tar (a link stored with a
    // size) do; the other formats leave a link's size unset or give the file's
    // size without its data.
    bool linkCarriesData(archive_entry* entry) const;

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
    // The libarchive calls, replaceable by tests that need a misbehaving reader
    // or that watch the calls made.
    static int (*readNextHeader)(archive*, archive_entry**);
    static ssize_t (*readData)(archive*, void*, size_t);
    static int (*skipData)(archive*);
    // The read of the archive file's next block (after the cancellation check),
    // replaceable by tests that count the blocks read.
    static ssize_t (*readFile)(int fd, void* buffer, size_t size);

    struct Source; // the file and the token behind libarchive's read callbacks

private:
    void open(bool inflateHere);
    void throwIfCancelled() const;
    // Reads the compressed stream to its end once the archive has ended.
    void finishStream();
    // Reads what is left of the compressed stream, its stop checked per
    // block; false when it fails.
    bool readStreamToEnd();
    // After damage libarchive found in the archive itself, reads the stream on
    // to its end, so that the damage of the stream, if any, is known too.
    void readOnAfterDamage();
    // Marks the archive unreadable from here on and throws its damage.
    [[noreturn]] void throwFatal();

    archive* handle_ = nullptr;
    std::unique_ptr<Source> source_;
    std::unique_ptr<ZipNameFlags> zipFlags_;
    int retries_ = 0;       // consecutive retry answers, and failed headers at one place
    int64_t failedAt_ = -1; // where the last failed header began
    size_t headers_ = 0;    // headers delivered so far
    bool zipRead_ = false;  // zipFlags_ was looked for
    bool lastRetry_ = false; // the last header answer was a retry
    bool streamFinished_ = false;
    bool streamEndFailed_ = false;
    std::string fatal_;      // libarchive's text after a fatal answer
    std::string firstWarning_;
    std::string headerFailure_;
    std::string headerWarning_;
};
