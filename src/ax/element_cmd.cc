// Not built yet: answers that the command is not available.
#include "ax/element_cmd.h"

#include "core/failure.h"

namespace db {

json elementCmd(Bridge&, const json&, const std::string&) { throw Failure("not available yet"); }

}  // namespace db
