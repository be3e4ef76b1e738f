// Reading the window server's list: the on-screen list and the typed keys of
// one entry. A key that is missing or of another type reads as absent.
#pragma once

#include <optional>
#include <string>

#include "core/bridge.h"

namespace db {

// Option mask of the on-screen list: on-screen windows only, desktop excluded.
constexpr uint32_t kOnScreenWindows = kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements;

// The on-screen window list, front to back; empty when the answer is unusable.
json onScreenWindowList(Bridge& b);

// An integer key of an entry (a JSON integer), or absent.
std::optional<int64_t> entryInt(const json& entry, const char* key);
// The owner process id of an entry, or absent (also when it does not fit).
std::optional<int32_t> entryPid(const json& entry);
// The window number of an entry, or absent (also when it does not fit).
std::optional<uint32_t> entryNumber(const json& entry);
// The entry's title, empty when it has none.
std::string entryTitle(const json& entry);
// Whether the bounds key is a dictionary.
bool hasBounds(const json& entry);
// One value of the bounds ("X", "Y", "Width", "Height") read as a number; 0 when missing.
double boundsValue(const json& entry, const char* key);
// The window rectangle of an entry (missing values 0).
Rect entryRect(const json& entry);
// False only for an entry whose alpha is a number below 0.05.
bool entryVisible(const json& entry);

}  // namespace db
