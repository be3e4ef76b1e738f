// Not built yet: answers that the command is not available.
#include "windows/inventory.h"

#include "core/failure.h"

namespace db {

json apps(Bridge&) { throw Failure("not available yet"); }
json perms(Bridge&) { throw Failure("not available yet"); }
json requestPerms(Bridge&, const std::string&) { throw Failure("not available yet"); }

}  // namespace db
