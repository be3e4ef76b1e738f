// The main loop: one request line in, one reply line out, until input ends.
#pragma once

#include <cstdio>
#include <string>

#include "core/bridge.h"

namespace db {

// The reply object for one raw input line (without its terminator).
json answerLine(Bridge& b, const std::string& line);

// Reads request lines from `in` and writes reply lines to `out` until end
// of input or until `out` cannot be written. Returns the exit status (0).
int runRequestLoop(Bridge& b, int inFd, FILE* out);

// Prepares the process: fully buffered stdout (the loop flushes), SIGPIPE ignored.
void prepareProcess();

}  // namespace db
