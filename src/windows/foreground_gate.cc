// Not built yet: answers that the command is not available.
#include "windows/foreground_gate.h"

#include "core/failure.h"

namespace db {

void ensureFront(Bridge&, const json&, std::optional<Point>) { throw Failure("not available yet"); }
bool windowReady(Bridge&, int32_t, uint32_t, std::optional<Point>) { return false; }

}  // namespace db
