// The command table: one row per command, holding everything about it (its
// description and keys, the permission it needs, whether it is input and
// where it lands, whether it needs the desktop, its decoder and handler).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"
#include "core/keys.h"

namespace db {

// Where an input command lands on the screen, read from its request, or
// nullopt when the request names no point.
using LandingPoint = std::optional<Point> (*)(const json& request);

// A command as the table describes it.
struct CommandEntry {
  std::string name;
  std::string about;      // what it does, in a sentence or two
  bool trust;             // needs the accessibility permission
  std::vector<Key> keys;  // every key it reads, the input gate's included
  // Input commands pass the input gate (front or background mode), which
  // checks the window where they land; nullptr for every other command.
  LandingPoint landsAt = nullptr;
  // Still answered once the desktop has gone away: it never reads the desktop.
  bool withoutDesktop = false;

  bool input() const { return landsAt != nullptr; }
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
