// Not built yet: answers that the command is not available.
#include "input/keyboard.h"

#include "core/failure.h"

namespace db {

json typeText(Bridge&, const std::string&, const std::string&, int64_t) { throw Failure("not available yet"); }
json key(Bridge&, int64_t, const std::vector<std::string>&) { throw Failure("not available yet"); }

}  // namespace db
