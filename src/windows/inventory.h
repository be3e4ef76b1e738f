// "apps", "perms" and "requestPerms".
#pragma once

#include <string>

#include "core/bridge.h"

namespace db {

// The regular applications with their on-screen windows.
json apps(Bridge& b);
// Whether the two permissions are held.
json perms(Bridge& b);
// Asks for one permission ("accessibility", else screen recording), then as perms.
json requestPerms(Bridge& b, const std::string& kind);

}  // namespace db
