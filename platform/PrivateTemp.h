#pragma once

#include <optional>
#include <string>

// The shared temporary folder is not private on Linux, so everything the program
// keeps "in the temporary folder" lives under a per-user root, $TMPDIR/tarvelo-<uid>,
// that is a real folder owned by us with mode 0700.
namespace PrivateTemp {

// The checked root, created when missing. When the usual root fails the check
// (someone else made it, it is a link, its mode is wider), the user's own
// fallback serves: "tarvelo/private" in the user's cache folder, the same for
// every instance, so that they still find each other. Absent only when neither
// passes the check.
std::optional<std::string> root();

// The folder for the single-instance socket and the session scripts:
// $XDG_RUNTIME_DIR when it passes the same check (ours, no access for others),
// else root().
std::optional<std::string> runtimeRoot();

// The fallback root (tests): "tarvelo/private" in $XDG_CACHE_HOME, else in ~/.cache.
std::string fallbackPath();

// Creates a new private folder (0700) inside the root, named prefix + random suffix.
std::optional<std::string> makeFolder(const std::string& prefix);

// Removes a path and everything below it without following symbolic links
// (a link is removed itself, never what it points to). Returns false on failure.
bool removeTree(const std::string& path);

// The check applied to the root: a folder (not a link) owned by the current user, mode 0700.
bool isPrivateFolder(const std::string& path);

// The temporary folder the root is made in: $TMPDIR when absolute, else /tmp.
std::string systemTemp();

} // namespace PrivateTemp
