// What /proc says of a process, for the workspaces of every Linux desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace db {

// The name a process goes by: the file name of its program (argv[0]), else
// its command name; nullopt when the process is gone.
std::optional<std::string> processName(int32_t pid);

// True when the process exists and is not a zombie.
bool processAlive(int32_t pid);

}  // namespace db
