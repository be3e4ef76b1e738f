// "press", "setValue", "focusElement", "readValue" on an element of a snapshot.
#pragma once

#include <string>

#include "core/bridge.h"

namespace db {

// Re-finds the element the request names and performs the command on it.
json elementCmd(Bridge& b, const json& request, const std::string& command);

}  // namespace db
