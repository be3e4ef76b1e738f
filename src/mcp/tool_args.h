// Checking a tool call's arguments against its command's keys before
// anything runs, so that a model learns which key to correct.
#pragma once

#include <optional>
#include <string>

#include "server/dispatch.h"

namespace db::mcp {

// Why the arguments do not fit the command's keys, naming the key; nullopt
// when they fit. Values are accepted as the line protocol reads them (a
// number may also be a numeric string); values that do not fit their type's
// range are left to the command, which refuses them by name.
std::optional<std::string> argumentError(const CommandEntry& command, const json& arguments);

}  // namespace db::mcp
