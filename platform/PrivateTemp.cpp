#include "platform/PrivateTemp.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateTemp {

namespace {
std::mutex rootLock;
std::string fallbackRoot;
} // namespace

std::string systemTemp()
{
    const char* env = std::getenv("TMPDIR");
    if (env && env[0] == '/')
        return env;
    return "/tmp";
}

bool isPrivateFolder(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700;
}

std::optional<std::string> root()
{
    std::lock_guard lock(rootLock);
    if (!fallbackRoot.empty() && isPrivateFolder(fallbackRoot))
        return fallbackRoot;
    std::string base = systemTemp();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string usual = base + "/tarvelo-" + std::to_string(::getuid());
    if (::mkdir(usual.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (isPrivateFolder(usual))
        return usual;
    // The usual name is taken by something we cannot trust: use a fresh folder.
    std::string pattern = base + "/tarvelo-" + std::to_string(::getuid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    fallbackRoot = pattern;
    return fallbackRoot;
}

std::optional<std::string> makeFolder(const std::string& prefix)
{
    const std::optional<std::string> base = root();
    if (!base)
        return std::nullopt;
    std::string pattern = *base + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return pattern;
}

bool removeTree(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(path), error);
    return !error;
}

} // namespace PrivateTemp
