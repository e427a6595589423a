#include "app/LaunchArgs.h"

#include "core/Sys.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace LaunchArgs {

bool wantsSelfTest(const std::vector<std::string>& args)
{
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--selftest")
            return true;
    return false;
}

std::string absolute(const std::string& path, const std::string& cwd)
{
    return Sys::standardize((!path.empty() && path.front() == '/') ? path : cwd + "/" + path);
}

std::vector<std::string> folders(const std::vector<std::string>& args, const std::string& cwd)
{
    std::vector<std::string> kept;
    for (const std::string& arg : args) {
        if (arg.empty() || arg.front() == '-')
            continue;
        if (arg.front() != '/' && cwd.empty())
            continue; // a relative name with no known directory means nothing
        // The status is read on the path as given: cleaning ".." lexically
        // first could land elsewhere than the system would through a link.
        const std::string asGiven = arg.front() == '/' ? arg : cwd + "/" + arg;
        const std::optional<Sys::Stat> st = Sys::statFollowing(asGiven);
        if (!st || !st->isDir)
            continue;
        const std::string clean = absolute(arg, cwd);
        // Keep the cleaned form only when it is still the same folder.
        const std::optional<Sys::Stat> again = Sys::statFollowing(clean);
        if (again && again->dev == st->dev && again->ino == st->ino)
            kept.push_back(clean);
        else
            kept.push_back(asGiven);
    }
    return kept;
}

std::vector<std::string> candidates(const std::vector<std::string>& args, const std::string& cwd)
{
    std::vector<std::string> out;
    for (const std::string& arg : args) {
        if (arg.empty() || arg.front() == '-')
            continue;
        if (arg.front() != '/' && cwd.empty())
            continue;
        out.push_back(arg.front() == '/' ? arg : cwd + "/" + arg);
    }
    return out;
}

std::vector<std::string> fromArgv(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

std::string currentDirectory()
{
    std::string buffer(PATH_MAX, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

} // namespace LaunchArgs
