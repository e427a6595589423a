// Each layer folder includes only its own headers and those of the layers it is
// built on, as the libraries are linked: a lower layer never reaches a higher one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

const std::map<std::string, std::set<std::string>> allowed = {
    {"platform", {"platform"}},
    {"core", {"core", "platform"}},
    {"transfer", {"transfer", "core", "platform"}},
    {"terminal", {"terminal", "core", "platform"}},
    {"viewer", {"viewer", "core", "platform"}},
    {"tools", {"tools", "viewer", "transfer", "core", "platform"}},
    {"pane", {"pane", "tools", "terminal", "viewer", "transfer", "core", "platform"}},
};

} // namespace

TEST(Layering, NoLayerIncludesAHigherOne)
{
    const std::filesystem::path top(TARVELO_SOURCE_DIR);
    const std::regex include(R"(^\s*#\s*include\s+"([a-z]+)/)");
    int files = 0;
    for (const auto& [layer, layers] : allowed) {
        if (!std::filesystem::is_directory(top / layer))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(top / layer)) {
            if (!entry.is_regular_file())
                continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                std::smatch match;
                if (std::regex_search(line, match, include)) {
                    EXPECT_TRUE(layers.contains(match[1].str())) << entry.path() << ": " << line;
                }
            }
        }
    }
    EXPECT_GT(files, 50);
}
