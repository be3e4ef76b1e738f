// "type" and "key".
#pragma once

#include <string>
#include <vector>

#include "core/bridge.h"

namespace db {

// Types text in "keys" or "unicode" mode.
json typeText(Bridge& b, const std::string& text, const std::string& mode, int64_t ms);
// Presses one virtual key code with modifiers.
json key(Bridge& b, int64_t code, const std::vector<std::string>& mods);
// Posts one user-perceived character (UTF-8) as a key press with its text attached.
void postChar(Bridge& b, const std::string& character);

}  // namespace db
