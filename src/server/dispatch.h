// The command table: trust check, argument decoding and the handler of each
// command, with each command's description and keys.
#pragma once

#include <string>
#include <vector>

#include "core/bridge.h"
#include "core/keys.h"

namespace db {

// A command as the table describes it.
struct CommandEntry {
  std::string name;
  std::string about;      // what it does, in a sentence or two
  bool trust;             // needs the accessibility permission
  std::vector<Key> keys;  // every key it reads, the input gate's included
};

// Runs one command: returns the handler's reply unchanged or throws Failure.
json dispatch(Bridge& b, const std::string& cmd, const json& request);

// True when cmd names a command of the table.
bool knownCommand(const std::string& cmd);

// Every command of the table, in a fixed order.
const std::vector<CommandEntry>& commandEntries();

// The command named cmd, or nullptr.
const CommandEntry* commandEntry(const std::string& cmd);

}  // namespace db
