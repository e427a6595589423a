#include "platform/PrivateTemp.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateTemp {

namespace {

std::mutex rootLock;

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

// A folder that nobody else can change: ours, a real folder, not writable by others.
bool isOwnFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 022) == 0;
}

// Makes `path` (mode 0700) when missing and checks it.
std::optional<std::string> checked(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPrivateFolder(path))
        return std::nullopt;
    return path;
}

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

std::string fallbackPath()
{
    std::string cache;
    if (const char* env = std::getenv("XDG_CACHE_HOME"); env && env[0] == '/')
        cache = withoutTrailingSlashes(env);
    else if (const std::string home = homeFolder(); !home.empty())
        cache = withoutTrailingSlashes(home) + "/.cache";
    else
        return {};
    return cache + "/tarvelo/private";
}

std::optional<std::string> root()
{
    std::lock_guard lock(rootLock);
    const std::string usual = withoutTrailingSlashes(systemTemp()) + "/tarvelo-" + std::to_string(::getuid());
    if (const auto folder = checked(usual))
        return folder;
    // The usual name is taken by something we cannot trust: the user's own
    // fallback, whose parent must be ours too (or another user could swap it).
    const std::string fallback = fallbackPath();
    if (fallback.empty())
        return std::nullopt;
    const std::string parent = fallback.substr(0, fallback.rfind('/'));
    std::error_code ignored;
    std::filesystem::create_directories(parent.substr(0, parent.rfind('/')), ignored);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isOwnFolder(parent))
        return std::nullopt;
    return checked(fallback);
}

std::optional<std::string> runtimeRoot()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // The runtime folder is ours alone only when it is a real folder we own,
    // without access for anyone else.
    if (runtime && runtime[0] == '/' && ::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        return withoutTrailingSlashes(runtime);
    return root();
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
