// Not built yet: answers that the command is not available.
#include "capture/ocr_cmd.h"

#include "core/failure.h"

namespace db {

json ocr(Bridge&, const std::string&) { throw Failure("not available yet"); }

}  // namespace db
