// Not built yet: answers that the command is not available.
#include "windows/activation.h"

#include "core/failure.h"

namespace db {

json activate(Bridge&, int32_t, std::optional<uint32_t>) { throw Failure("not available yet"); }
json setFrame(Bridge&, int32_t, std::optional<uint32_t>, double, double, double, double) { throw Failure("not available yet"); }

}  // namespace db
