// Not built yet: answers that the command is not available.
#include "ax/tree.h"

#include "core/failure.h"

namespace db {

json tree(Bridge&, int32_t, std::optional<uint32_t>, int64_t, int64_t, bool, bool) { throw Failure("not available yet"); }

}  // namespace db
