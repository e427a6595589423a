#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

// Mounts a network location through GIO on a thread of its own, so that neither
// gvfs's D-Bus calls nor the server's delays ever hold the main thread. When
// the server asks for credentials, a password given with the address is tried
// first (in memory only), then the user is asked in a dialog.
namespace NetworkMount {

struct Result {
    int code = 0;                    // 0, or GIO's error code
    std::optional<std::string> path; // the local (gvfs FUSE) path of the location
};

// Asks for credentials on the main thread; `reply` gets the user, the domain and
// the password, or nothing when the user cancels.
struct Login {
    QString user, domain, password;
};
using AskLogin = std::function<void(const QString& message, const Login& defaults, bool wantsDomain,
                                    std::function<void(std::optional<Login>)> reply)>;
// The dialog used when nothing else is set; tests replace it.
inline AskLogin askLogin;

// Starts the mount of `uri`; `done` runs on the main thread.
void start(const QString& uri, const QString& user, const QString& password, std::function<void(const Result&)> done);
// Unmounts the mount that holds `uri`; `done` runs on the main thread with 0 or GIO's error code.
void unmount(const QString& uri, std::function<void(int)> done);

} // namespace NetworkMount
