// Not built yet: answers that the command is not available.
#include "ax/focus_reads.h"

#include "core/failure.h"

namespace db {

json focusedElement(Bridge&, int32_t) { throw Failure("not available yet"); }
json elementAt(Bridge&, int32_t, double, double) { throw Failure("not available yet"); }

}  // namespace db
