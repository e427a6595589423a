#pragma once

#include <string>
#include <unordered_set>

// The names a folder's ".hidden" file lists, one per line (the freedesktop
// convention that desktop file managers follow).
class HiddenList {
public:
    static HiddenList read(const std::string& hiddenFilePath);
    static HiddenList parse(const std::string& contents);
    bool contains(const std::string& name) const { return names_.count(name) != 0; }

private:
    std::unordered_set<std::string> names_;
};
