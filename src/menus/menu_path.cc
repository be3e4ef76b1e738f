// Not built yet: answers that the command is not available.
#include "menus/menu_path.h"

#include "core/failure.h"

namespace db {

json menuPath(Bridge&, int32_t, const std::vector<std::string>&, bool) { throw Failure("not available yet"); }
json openMenu(Bridge&, int32_t, int64_t) { throw Failure("not available yet"); }

}  // namespace db
