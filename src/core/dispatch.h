// The command table: trust check, argument decoding and the handler of each command.
#pragma once

#include <string>

#include "core/bridge.h"

namespace db {

// Runs one command: returns the handler's reply unchanged or throws Failure.
json dispatch(Bridge& b, const std::string& cmd, const json& request);

// True when cmd names a command of the table.
bool knownCommand(const std::string& cmd);

}  // namespace db
