#pragma once

#include <optional>
#include <string>
#include <vector>

// The stored names of a zip file's members whose name holds a "\" and whose
// entry carries the UTF-8 flag (general purpose bit 11). libarchive turns every
// "\" of a zip name into "/", which is right for names written by Windows tools
// (they set no flag and separate folders with "\") but splits a Unix tool's
// name that merely holds a backslash. This table gives such names back.
class ZipNameFlags {
public:
    // Reads the central directory through `fd` with pread (the file position is
    // untouched). A file without a readable central directory gives no names.
    explicit ZipNameFlags(int fd);

    // The stored name of the `index`-th member (in the order of the members in
    // the file, which is the order libarchive reads them) when it is such a name
    // and libarchive's `shown` name is that name with "\" turned into "/".
    std::optional<std::string> storedName(size_t index, const std::string& shown) const;

    bool empty() const { return names_.empty(); }

    // Every member name the central directory holds, as libarchive shows it
    // ("\" made "/" unless the UTF-8 flag is set), in the directory's order;
    // none when the directory cannot be found or read.
    static std::optional<std::vector<std::string>> memberNames(int fd);

private:
    struct Name {
        size_t index = 0;
        std::string stored;
    };
    std::vector<Name> names_; // by index
};
