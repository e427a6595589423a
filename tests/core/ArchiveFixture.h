#pragma once

// Archive fixtures written through libarchive's write API, and a scratch folder.
#include "LongTarGz.h"
#include "core/ArchiveReader.h"
#include "platform/PrivateTemp.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct Member {
    enum Kind { File, Dir, Symlink, Hardlink, Special };
    std::string path;
    Kind kind = File;
    std::string data;   // file contents; for a hard link, the data it carries (cpio)
    std::string target; // symbolic or hard link target
    int64_t mtime = 1'000'000'000;
    bool encrypted = false;
    unsigned type = 0; // a special member's file type: AE_IFIFO, AE_IFCHR, AE_IFBLK
};

inline Member file(std::string path, std::string data, int64_t mtime = 1'000'000'000)
{
    return Member{std::move(path), Member::File, std::move(data), {}, mtime};
}
inline Member dir(std::string path) { return Member{std::move(path), Member::Dir, {}, {}}; }
inline Member symlinkMember(std::string path, std::string target) { return Member{std::move(path), Member::Symlink, {}, std::move(target)}; }
// A named pipe or a device (device number 5,1), which no extraction creates.
inline Member special(std::string path, unsigned type)
{
    Member m{std::move(path), Member::Special, {}, {}};
    m.type = type;
    return m;
}
inline Member hardlink(std::string path, std::string target, std::string data = {})
{
    return Member{std::move(path), Member::Hardlink, std::move(data), std::move(target)};
}

enum class Kind { TarGz, Zip, ZipEncrypted, CpioNewc, Pax, Ustar, Iso, IsoZisofs, SevenZip };

inline void writeArchive(const std::string& path, Kind kind, const std::vector<Member>& members)
{
    archive* a = archive_write_new();
    switch (kind) {
    case Kind::TarGz:
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
        break;
    case Kind::Pax:
        archive_write_set_format_pax(a);
        break;
    case Kind::Ustar: // names stored as raw bytes, whatever they are
        archive_write_set_format_ustar(a);
        break;
    case Kind::Zip:
        archive_write_set_format_zip(a);
        break;
    case Kind::ZipEncrypted:
        archive_write_set_format_zip(a);
        ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK);
        archive_write_set_passphrase(a, "secret");
        break;
    case Kind::CpioNewc:
        archive_write_set_format_cpio_newc(a);
        break;
    case Kind::Iso: // ISO 9660 with Rock Ridge, which records hard links
        archive_write_set_format_iso9660(a);
        break;
    case Kind::IsoZisofs: // the same with its files compressed in blocks (zisofs)
        archive_write_set_format_iso9660(a);
        ASSERT_EQ(archive_write_set_option(a, "iso9660", "zisofs", "1"), ARCHIVE_OK) << archive_error_string(a);
        break;
    case Kind::SevenZip: // one solid LZMA stream for all the members
        archive_write_set_format_7zip(a);
        break;
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, m.path.c_str());
        archive_entry_set_mtime(e, time_t(m.mtime), 0);
        archive_entry_set_perm(e, m.kind == Member::Dir ? 0755 : 0644);
        // cpio knows hard links only by a shared inode number.
        const std::string& inode = m.kind == Member::Hardlink ? m.target : m.path;
        archive_entry_set_ino(e, la_int64_t(std::hash<std::string>{}(inode) & 0xffffff) + 1);
        archive_entry_set_dev(e, 1);
        archive_entry_set_nlink(e, m.kind == Member::Dir ? 2 : 3);
        switch (m.kind) {
        case Member::File:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, la_int64_t(m.data.size()));
            break;
        case Member::Dir:
            archive_entry_set_filetype(e, AE_IFDIR);
            break;
        case Member::Symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_copy_symlink(e, m.target.c_str());
            break;
        case Member::Hardlink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_copy_hardlink(e, m.target.c_str());
            archive_entry_set_size(e, la_int64_t(m.data.size()));
            break;
        case Member::Special:
            archive_entry_set_filetype(e, m.type);
            archive_entry_set_rdev(e, 0x0501);
            break;
        }
        ASSERT_GE(archive_write_header(a, e), ARCHIVE_WARN) << archive_error_string(a);
        if (!m.data.empty()) {
            ASSERT_EQ(archive_write_data(a, m.data.data(), m.data.size()), la_ssize_t(m.data.size()));
        }
        archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// Counts the header reads made through the reader's seam: a cached listing
// reads none, and a pass over an archive reads one a member.
inline int headerReads = 0;
inline int countingNextHeader(archive* a, archive_entry** e)
{
    ++headerReads;
    return archive_read_next_header(a, e);
}

// Puts another header reader in place for one scope.
class HeaderSeam {
public:
    explicit HeaderSeam(int (*fn)(archive*, archive_entry**)) { ArchiveReader::readNextHeader = fn; }
    ~HeaderSeam() { ArchiveReader::readNextHeader = archive_read_next_header; }
    HeaderSeam(const HeaderSeam&) = delete;
    HeaderSeam& operator=(const HeaderSeam&) = delete;
};

// Puts another reader of the archive file's blocks in place for one scope.
class BlockReadSeam {
public:
    explicit BlockReadSeam(ssize_t (*fn)(int, void*, size_t)) { ArchiveReader::readFile = fn; }
    ~BlockReadSeam() { ArchiveReader::readFile = ::read; }
    BlockReadSeam(const BlockReadSeam&) = delete;
    BlockReadSeam& operator=(const BlockReadSeam&) = delete;
};

// A fresh folder removed with everything in it when the test ends.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = PrivateTemp::systemTemp() + "/tarvelo-test-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::chmod(path_.c_str(), 0755);
    }
    ~Scratch() { PrivateTemp::removeTree(path_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Sets or clears the UTF-8 flag (bit 11) of every entry of a zip written by libarchive.
inline void setZipUtf8Flag(const std::string& zip, bool on)
{
    std::string bytes = readFile(zip);
    for (const std::string& signature : {std::string("PK\x03\x04"), std::string("PK\x01\x02")}) {
        const size_t flagAt = signature[2] == '\x03' ? 6 : 8;
        for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
            if (on)
                bytes[at + flagAt + 1] = char(bytes[at + flagAt + 1] | 0x08);
            else
                bytes[at + flagAt + 1] = char(bytes[at + flagAt + 1] & ~0x08);
        }
    }
    writeFile(zip, bytes);
}

// The local header offset the `index`-th central-directory entry of a zip
// points at (0 when there is no such entry), and a change of it, as a damaged
// zip has.
inline uint32_t zipEntryOffset(const std::string& zip, size_t index)
{
    const std::string bytes = readFile(zip);
    size_t at = bytes.find("PK\x01\x02");
    for (size_t i = 0; i < index && at != std::string::npos; ++i)
        at = bytes.find("PK\x01\x02", at + 4);
    if (at == std::string::npos || at + 46 > bytes.size())
        return 0;
    uint32_t offset = 0;
    for (int i = 3; i >= 0; --i)
        offset = offset << 8 | uint8_t(bytes[at + 42 + size_t(i)]);
    return offset;
}

inline void pointZipEntryAt(const std::string& zip, size_t index, uint32_t offset)
{
    std::string bytes = readFile(zip);
    size_t at = bytes.find("PK\x01\x02");
    for (size_t i = 0; i < index && at != std::string::npos; ++i)
        at = bytes.find("PK\x01\x02", at + 4);
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 4; ++i)
        bytes[at + 42 + size_t(i)] = char((offset >> (8 * i)) & 0xff);
    writeFile(zip, bytes);
}

inline bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}
