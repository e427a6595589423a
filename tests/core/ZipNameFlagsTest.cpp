#include "ArchiveFixture.h"
#include "core/Archives.h"
#include "core/ZipNameFlags.h"

#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string le(uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i, value >>= 8)
        out += char(value & 0xff);
    return out;
}

void putLe(std::string& bytes, size_t at, uint64_t value, int size)
{
    bytes.replace(at, size_t(size), le(value, size));
}

size_t endRecordAt(const std::string& zip)
{
    return zip.rfind(std::string("PK\x05\x06", 4));
}

struct Fd {
    int fd;
    explicit Fd(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() { ::close(fd); }
};

// Runs `body` in a child process whose address space may grow by at most
// `headroom` bytes, and gives its exit status: 0 when `body` returned true, 1
// when false, 2 when an allocation was refused, -1 when it died otherwise.
int withinAddressSpace(size_t headroom, const std::function<bool()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t now = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
        const rlimit limit{now + headroom, now + headroom};
        if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        try {
            ::_exit(body() ? 0 : 1);
        } catch (const std::bad_alloc&) {
            ::_exit(2);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// A zip64 end record whose directory offset lies just below 2^64 and whose
// size brings the sum round to a small number: the file holds no such
// directory, and nothing near its claimed size may be allocated. With the
// records claiming two disks, libarchive reads the member as a stream and the
// listing asks the table for its name.
TEST(ZipNameFlags, AnOffsetThatWrapsAroundAllocatesNothing)
{
    Scratch s;
    const std::string valid = s / "valid.zip";
    writeArchive(valid, Kind::Zip, {file("a/b", "data")});
    const std::string bytes = readFile(valid);
    const size_t end = endRecordAt(bytes);
    ASSERT_NE(end, std::string::npos);
    const size_t directoryAt = size_t(uint8_t(bytes[end + 16])) | size_t(uint8_t(bytes[end + 17])) << 8;
    const uint64_t claimed = uint64_t(512) << 20;
    for (const uint32_t disks : {1u, 2u}) {
        // The local header and data of the member, then the hostile records.
        std::string hostile = bytes.substr(0, directoryAt);
        const uint64_t end64At = hostile.size();
        hostile += std::string("PK\x06\x06", 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(1, 8)
                   + le(1, 8) + le(claimed, 8) + le(0 - claimed + 10, 8);
        hostile += std::string("PK\x06\x07", 4) + le(0, 4) + le(end64At, 8) + le(disks, 4);
        hostile += std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) + le(0xffffffff, 4)
                   + le(0xffffffff, 4) + le(0, 2);
        const std::string path = s / ("wrap" + std::to_string(disks) + ".zip");
        writeFile(path, hostile);

        const size_t headroom = size_t(128) << 20;
        EXPECT_EQ(withinAddressSpace(headroom, [&] { return ZipNameFlags(Fd(path).fd).empty(); }), 0) << disks;
        EXPECT_EQ(withinAddressSpace(headroom, [&] {
                      Archives::list(path, "");
                      return true;
                  }),
                  0)
            << disks;
    }
}

// A flagged name with "\" is given back as stored, unless the records that
// lead to it claim more than one disk or a directory the file cannot hold.
TEST(ZipNameFlags, RecordsThatSpanDisksOrOverrunTheFileAreRefused)
{
    Scratch s;
    const std::string valid = s / "valid.zip";
    writeArchive(valid, Kind::Zip, {file("dir\\x.txt", "x")});
    setZipUtf8Flag(valid, true);
    const std::string bytes = readFile(valid);
    const size_t end = endRecordAt(bytes);
    ASSERT_NE(end, std::string::npos);
    {
        const Fd fd(valid);
        const ZipNameFlags flags(fd.fd);
        ASSERT_FALSE(flags.empty());
        EXPECT_EQ(flags.storedName(0, "dir/x.txt"), std::optional<std::string>("dir\\x.txt"));
    }
    const uint64_t size = uint8_t(bytes[end + 12]) | uint64_t(uint8_t(bytes[end + 13])) << 8;
    const uint64_t offset = uint8_t(bytes[end + 16]) | uint64_t(uint8_t(bytes[end + 17])) << 8;
    const struct {
        const char* what;
        size_t field;
        uint64_t value;
        int width;
    } cases[] = {
        {"this disk", 4, 1, 2},
        {"the directory's disk", 6, 1, 2},
        {"entries on this disk below the total", 8, 0, 2},
        {"a directory running into the end record", 12, size + 1, 4},
        {"a directory past the end of the file", 16, bytes.size(), 4},
        {"a directory larger than the file", 12, 0xfffffff0, 4},
        {"an offset and size that sum past 2^32", 16, offset + 0xfffffff0, 4},
    };
    for (const auto& c : cases) {
        std::string patched = bytes;
        putLe(patched, end + c.field, c.value, c.width);
        const std::string path = s / "patched.zip";
        writeFile(path, patched);
        const Fd fd(path);
        EXPECT_TRUE(ZipNameFlags(fd.fd).empty()) << c.what;
    }
}

// A zip64 extra field whose declared length runs past the entry's extra block
// ends the look at that block; nothing after the block is read as a field.
TEST(ZipNameFlags, AnExtraFieldLongerThanItsBlockEndsTheBlock)
{
    Scratch s;
    const std::string name = "dir\\x.txt";
    for (const uint64_t fieldLength : {uint64_t(0x1000), uint64_t(5), uint64_t(0xffff)}) {
        // One central entry, flagged UTF-8, whose offset says "see the zip64 field".
        const std::string extra = le(0x0009, 2) + le(fieldLength, 2) + le(0, 4);
        std::string central = std::string("PK\x01\x02", 4) + le(20, 2) + le(20, 2) + le(0x0800, 2) + le(0, 2)
                              + le(0, 4) + le(0, 4) + le(0, 4) + le(0, 4) + le(name.size(), 2) + le(extra.size(), 2)
                              + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0xffffffff, 4) + name + extra;
        const std::string zip = central + std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2)
                                + le(central.size(), 4) + le(0, 4) + le(0, 2);
        const std::string path = s / "extra.zip";
        writeFile(path, zip);
        // In a child: reading past the block may crash, and must not take the test run along.
        EXPECT_EQ(withinAddressSpace(size_t(64) << 20,
                                     [&] {
                                         const ZipNameFlags flags(Fd(path).fd);
                                         (void)flags.storedName(0, "dir/x.txt");
                                         return true;
                                     }),
                  0)
            << fieldLength;
    }
}
