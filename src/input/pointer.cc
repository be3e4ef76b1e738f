// Not built yet: answers that the command is not available.
#include "input/pointer.h"

#include "core/failure.h"

namespace db {

json click(Bridge&, double, double, const std::string&, int64_t, const std::vector<std::string>&, int64_t) { throw Failure("not available yet"); }
json hold(Bridge&, double, double, int64_t, const std::string&, const std::vector<std::string>&) { throw Failure("not available yet"); }
json drag(Bridge&, double, double, double, double, const std::string&, const std::vector<std::string>&, int64_t) { throw Failure("not available yet"); }
json scroll(Bridge&, int32_t, int32_t, std::optional<double>, std::optional<double>) { throw Failure("not available yet"); }

}  // namespace db
