#pragma once

#include "tools/NetworkMount.h"

// The dialog in which a server's user name, domain and password are asked for
// a mount. The password is handed to the mount and kept nowhere else.
namespace NetworkLogin {

void ask(const QString& message, const NetworkMount::Login& defaults, bool wantsDomain,
         std::function<void(std::optional<NetworkMount::Login>)> reply);

} // namespace NetworkLogin
