// Not built yet: answers that the command is not available.
#include "capture/capture_cmd.h"

#include "core/failure.h"

namespace db {

json capture(Bridge&, const json&) { throw Failure("not available yet"); }

}  // namespace db
