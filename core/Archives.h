#pragma once

#include "core/CancelToken.h"
#include "core/FileItem.h"
#include "core/Timestamp.h"

#include <array>
#include <cstdint>
#include <functional>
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
    // One archive member.
    struct Entry {
        std::string path;  // cleaned member path: relative, "/"-separated, no "." or ".."
        bool isDir = false;
        int64_t size = -1; // bytes; -1 for folders
        Timestamp date;    // whole seconds; Timestamp::none() for folders only implied by deeper members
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
    // climbs out of the archive ("..").
    static std::optional<std::string> clean(std::string_view path);

    // Every member of the archive with the folders deeper members imply, in no
    // defined order. Cached per archive path while its date and size are unchanged.
    // Throws SysError (code 0).
    static std::vector<Entry> entries(const std::string& archive);

    // The direct children of an inner folder ("" for the root) as file items with
    // archive virtual paths; none when the archive cannot be read or the folder
    // does not exist in it.
    static std::optional<FileItems> list(const std::string& archive, const std::string& inner);

    // Extracts the given members (files or whole folders) into `to`, each landing
    // directly in `to` under its own last name. Returns the top-level paths made,
    // sorted. Throws SysError, or CancelledError when the token is set.
    static std::vector<std::string> extract(const std::string& archive, const std::vector<std::string>& items,
                                            const std::string& to, const CancelTokenPtr& token = nullptr,
                                            const Progress& progress = nullptr);

    // A new private extraction folder (0700) inside the extraction root. Throws
    // SysError when it cannot be made.
    static std::string newTempDir();

    // Removes the extraction folders left by earlier runs, never following links
    // and leaving alone the folders of another running instance.
    static void cleanTemp();

    // The lowercase extensions and compound tar suffixes that mark an archive.
    static const std::vector<std::string>& exts();
    static constexpr std::array<std::string_view, 7> compound = {".tar.gz",  ".tar.bz2", ".tar.xz",  ".tar.zst",
                                                                 ".tar.lz",  ".tar.lzma", ".tar.z"};

private:
    struct CacheRecord {
        Timestamp date;
        int64_t size = 0;
        std::shared_ptr<const std::vector<Entry>> entries;
    };

    // The cached or freshly read member list, shared without copying.
    static std::shared_ptr<const std::vector<Entry>> sharedEntries(const std::string& archive);

    static std::mutex lock_;
    static std::unordered_map<std::string, CacheRecord> cache_;
};
