// The zip name-flag reader over any file: it reads only what the file holds,
// allocates no more than the file's size, and never fails on a broken directory.
#include "FuzzSupport.h"
#include "core/ZipNameFlags.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("zip", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ZipNameFlags names(fd);
    for (size_t i = 0; i < 4; ++i)
        (void)names.storedName(i, "a/b");
    // Every name listed comes from bytes the file holds.
    if (const auto all = ZipNameFlags::memberNames(fd)) {
        size_t total = 0;
        for (const std::string& name : *all)
            total += name.size();
        FUZZ_CHECK(total <= size);
    }
    ::close(fd);
    return 0;
}
