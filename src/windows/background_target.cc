// Not built yet: answers that the command is not available.
#include "windows/background_target.h"

#include "core/failure.h"

namespace db {

BgTarget prepareBackground(Bridge&, const json&, const std::string&, std::optional<Point>) { throw Failure("not available yet"); }

}  // namespace db
