// Not built yet: answers that the command is not available.
#include "input/stroke.h"

#include "core/failure.h"

namespace db {

json stroke(Bridge&, const std::vector<Point>&, const std::string&, const std::vector<std::string>&, int64_t, int64_t, int64_t) { throw Failure("not available yet"); }

}  // namespace db
