// The tools of the MCP server: one per command of the command table, with an
// input JSON Schema made from the command's keys.
#pragma once

#include "server/dispatch.h"

namespace db::mcp {

// The JSON Schema of one key's value: its type, description, default and
// accepted values.
json keySchema(const Key& key);

// The input schema of a command: an object of its keys, the required ones
// listed, no others allowed.
json inputSchema(const CommandEntry& command);

// Every tool, in the command table's order, as "tools/list" lists them.
json toolList();

}  // namespace db::mcp
