// The MCP stdio transport: one JSON-RPC message per line on stdin, one reply
// per line on stdout, and nothing else on stdout.
#pragma once

#include <cstdio>

#include "core/bridge.h"

namespace db::mcp {

// Keeps stdout for the protocol alone: returns a line-buffered stream on the
// original stdout and points file descriptor 1 at stderr, so that whatever a
// library prints cannot reach the client. SIGPIPE is ignored. nullptr when
// the descriptors cannot be set up.
FILE* claimStdout();

// Serves the messages read from inFd until end of input or until `out`
// cannot be written. Returns the exit status (0).
int runServer(Bridge& b, int inFd, FILE* out);

}  // namespace db::mcp
