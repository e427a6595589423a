// A whole archive listed and unpacked, as a pane's "Extract Here" does, in every
// format the reader opens: it ends with a result or an error, writes only below
// its destination, makes no symbolic link and leaves no temporary file.
#include "FuzzSupport.h"
#include "core/Archives.h"
#include "core/DirWalk.h"
#include "core/TreeRemove.h"
#include "platform/CancelToken.h"

#include <csignal>
#include <set>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const std::string& scratch()
{
    static const std::string folder = [] {
        useScratchHome();
        const std::string path = std::string(std::getenv("HOME")) + "/extract";
        ::mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

// The name of a temporary file the extraction writes before renaming it.
bool temporaryName(const std::string& name)
{
    if (name.size() != 9 + 12 + 5 || name.rfind(".tarvelo-", 0) != 0 || name.compare(21, 5, ".part") != 0)
        return false;
    return name.find_first_not_of("0123456789abcdef", 9) == 21;
}

// Checks every entry below `to`, then removes it all. `listed` holds the member
// paths the listing gave. Both walks go through open folders, so a tree deeper
// than PATH_MAX, which the extraction makes as any archiver does, is checked
// as any other.
void checkAndRemove(const std::string& to, const std::set<std::string>& listed)
{
    DirWalk walk;
    walk.skipVirtualFileSystems = false;
    walk.onEntry = [&](const DirWalk::Entry& entry) {
        FUZZ_CHECK(!S_ISLNK(entry.st.st_mode));
        FUZZ_CHECK(S_ISDIR(entry.st.st_mode) || S_ISREG(entry.st.st_mode));
        const std::string inside = entry.path.substr(to.size() + 1);
        FUZZ_CHECK(!temporaryName(std::string(entry.name)) || listed.count(inside));
        return DirWalk::Action::Continue;
    };
    walk.onError = [](const std::string&, int) { FUZZ_CHECK(false); };
    FUZZ_CHECK(walk.walk(to));
    FUZZ_CHECK(TreeRemove::run(to).ok());
}

// What lies in the scratch folder besides the archive and the destination.
size_t strangers()
{
    size_t count = 0;
    if (DIR* dir = ::opendir(scratch().c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            count += name != "." && name != ".." && name != "input.tar" && name != "to";
        }
        ::closedir(dir);
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A member announcing terabytes of zeros fails with EFBIG instead of
    // filling the disk.
    static const bool limited = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 << 20, 64 << 20};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }();
    FUZZ_CHECK(limited);
    const std::string archive = scratch() + "/input.tar";
    const std::string to = scratch() + "/to";
    {
        const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FUZZ_CHECK(fd >= 0);
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            FUZZ_CHECK(n > 0);
            done += size_t(n);
        }
        ::close(fd);
    }
    std::set<std::string> listed;
    try {
        for (const Archives::Entry& entry : Archives::listing(archive).entries)
            listed.insert(entry.path);
    } catch (const SysError&) {
    }
    std::vector<std::string> made;
    try {
        made = Archives::extractAll(archive, to);
    } catch (const Archives::ExtractError& error) {
        made = error.made;
        FUZZ_CHECK(!error.failures.empty());
    } catch (const SysError&) {
    }
    for (const std::string& path : made)
        FUZZ_CHECK(path.size() > to.size() + 1 && path.compare(0, to.size() + 1, to + "/") == 0);
    FUZZ_CHECK(strangers() == 0);
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        FUZZ_CHECK(S_ISDIR(st.st_mode));
        checkAndRemove(to, listed);
    }
    return 0;
}
