#pragma once

#include "platform/CancelToken.h"
#include "core/FileItem.h"
#include "core/ListProgress.h"
#include "core/SysError.h"
#include "core/Timestamp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Archives browsed as read-only folders. A member is addressed by an archive
// virtual path: the archive file's path, "/", then the member's path inside it
// (/home/a/docs.zip/pictures/cat.jpg). Every function may be called from any thread.
class Archives {
public:
    // Members that are neither files, folders nor links.
    enum class Special : uint8_t { none, fifo, characterDevice, blockDevice, socket };

    // One archive member.
    struct Entry {
        std::string path;  // cleaned member path: relative, "/"-separated, no "." or ".."; raw bytes
        bool isDir = false;
        Special special = Special::none; // listed as what it is, never extracted
        int64_t size = -1; // bytes; -1 for folders
        Timestamp date;    // whole seconds; Timestamp::none() for folders only implied by deeper members
    };

    // What one read of an archive's headers gave: every member read, and when the
    // headers stopped before the end or a member's header could not be read (the
    // members after it are still listed), libarchive's text for why (else empty).
    struct Listing {
        std::vector<Entry> entries;
        std::string damage;
    };

    // A member that an extraction did not write, and why.
    struct Failure {
        std::string member; // raw member path as stored (or the item asked for)
        QString reason;     // the system's or libarchive's text
        int code = 0;       // errno when a system call failed, else 0
        bool reasonFirst = false; // "Encrypted (not supported): member"
        // The file was written whole, but from data no check vouches for: it
        // stays where it was written, and its bytes may be wrong.
        bool doubtful = false;
        // Left out by the extraction's own rules (a link, a special file, a
        // name leading out, an encrypted file), not by damage or a failed write.
        bool byRule = false;
        // "member : reason", the member decoded for display.
        QString text() const;
    };

    // An extraction that left members out. What was extracted stays in place and
    // is listed in `made`; `failures` names every member not extracted. The
    // message is one line per failure.
    struct ExtractError : SysError {
        std::vector<std::string> made;
        std::vector<Failure> failures;
        ExtractError(std::vector<std::string> made, std::vector<Failure> failures);
    };

    // A virtual path cut into the archive file and the member path inside it.
    struct Location {
        std::string archive; // an existing archive file, always absolute
        std::string inner;   // empty for the archive's root
    };

    // Called with a file member's name just before its data is written.
    using Progress = std::function<void(const std::string& fileName)>;

    // Whether the name (or path) names an archive file, judged by its name alone.
    static bool isArchive(std::string_view name);

    // The first leading part of the path that is an existing archive file (not a
    // folder, not a link) and the rest; none when the path leads through no archive.
    static std::optional<Location> split(const std::string& path);

    // A member path as stored in an archive, normalised; none when it is empty or
    // climbs out of the archive (".."). Only "/" separates: "\\" is a byte of
    // the name (zip names from Windows tools come from libarchive with "/").
    static std::optional<std::string> clean(std::string_view path);

    // Every member of the archive with the folders deeper members imply, in no
    // defined order. Cached per archive path while its date and size are unchanged.
    // Throws SysError (code 0), also for a damaged archive (see listing).
    static std::vector<Entry> entries(const std::string& archive);

    // The members read from the archive even when it is damaged part way: the
    // members before the damage, with libarchive's text. Throws SysError when
    // the archive cannot be opened or not one member can be read.
    static Listing listing(const std::string& archive);

    // The direct children of an inner folder ("" for the root) as file items with
    // archive virtual paths; none when the archive cannot be read or the folder
    // does not exist in it. A damaged archive lists the members read before the
    // damage; `damage`, when given, receives libarchive's text (else empty).
    // `progress`, when given, counts the members read and stops the reading
    // (within one block) once its `stopped` is set: then none, and nothing is cached.
    static std::optional<FileItems> list(const std::string& archive, const std::string& inner,
                                         std::string* damage = nullptr, ListProgress* progress = nullptr);

    // Extracts the given members (files or whole folders) into `to`, each landing
    // directly in `to` under its own last name, member by member: a member that
    // cannot be written does not stop the others. Returns the top-level paths
    // made, sorted. Throws ExtractError when any member was left out (with what
    // was made), SysError when the archive cannot be opened, CancelledError when
    // the token is set (checked on every block read or passed over). `written`,
    // when given, counts the bytes written so far.
    static std::vector<std::string> extract(const std::string& archive, const std::vector<std::string>& items,
                                            const std::string& to, const CancelTokenPtr& token = nullptr,
                                            const Progress& progress = nullptr,
                                            std::atomic<int64_t>* written = nullptr);

    // Extracts every member into `to`, each under its own path, in one pass: the
    // whole archive unpacked. Every member not written is named in the error,
    // also those no listing shows (symbolic links, names leading out, links to
    // outside, members without a name or whose header could not be read). When
    // the archive is damaged part way, every member it names that was not written
    // is named (a zip's central directory names them all; for other formats, a
    // second pass over the headers alone names those after the damage; where
    // that pass cannot get past the damage either, the damage itself is named).
    // Throws as `extract`, and SysError when not one member can be read.
    static std::vector<std::string> extractAll(const std::string& archive, const std::string& to,
                                               const CancelTokenPtr& token = nullptr,
                                               const Progress& progress = nullptr);
    // The same into the folder `toFd` holds (shown as `to`), which the caller
    // made: a path swapped for a link meanwhile sends nothing elsewhere.
    static std::vector<std::string> extractAll(const std::string& archive, int toFd, const std::string& to,
                                               const CancelTokenPtr& token = nullptr,
                                               const Progress& progress = nullptr);

    // A new private extraction folder (0700) inside the extraction root. Throws
    // SysError when it cannot be made.
    static std::string newTempDir();

    // Removes the extraction folders left by earlier runs, never following links
    // and leaving alone the folders of another running instance.
    static void cleanTemp();

    // The kind text of a special member ("Named pipe").
    static QString specialKind(Special special);

    // The lowercase extensions and compound tar suffixes that mark an archive.
    static const std::vector<std::string>& exts();
    static constexpr std::array<std::string_view, 7> compound = {".tar.gz",  ".tar.bz2", ".tar.xz",  ".tar.zst",
                                                                 ".tar.lz",  ".tar.lzma", ".tar.z"};

private:
    struct CacheRecord {
        Timestamp date;
        int64_t size = 0;
        std::shared_ptr<const std::vector<Entry>> entries;
        std::string damage;
    };

    // The cached or freshly read member list, shared without copying. Throws
    // CancelledError when `progress` asks to stop.
    static CacheRecord sharedEntries(const std::string& archive, ListProgress* progress = nullptr);

    static std::mutex lock_;
    static std::unordered_map<std::string, CacheRecord> cache_;
};
