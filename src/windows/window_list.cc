/*
 * Fetches the on-screen window list and reads typed values out of its entries, which are untyped
 * JSON. The number readers build on entryInt and narrow its result, and the rectangle is put
 * together from single bounds values. Nothing here throws for a malformed entry: callers get an
 * absent value, an empty title or 0.
 */
#include "windows/window_list.h"

#include "core/args.h"

namespace db {

namespace {

// Entries at this opacity or above are visible.
constexpr double kMinAlpha = 0.05;

}  // namespace

json onScreenWindowList(Bridge& b) {
  json list = b.platform.windows.copyWindowInfo(kOnScreenWindows, 0);
  // Callers loop over the result directly, so it has to be an array.
  if (!list.is_array()) return json::array();
  return list;
}

std::optional<int64_t> entryInt(const json& entry, const char* key) {
  const json* v = field(entry, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Values above INT64_MAX would turn negative in the conversion, so 2^63 reads as absent.
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  return v->get<int64_t>();
}

std::optional<int32_t> entryPid(const json& entry) {
  auto v = entryInt(entry, kCGWindowOwnerPID);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<uint32_t> entryNumber(const json& entry) {
  auto v = entryInt(entry, kCGWindowNumber);
  // Checked before the cast, which would otherwise wrap: -1 would become 4294967295.
  if (!v || *v < 0 || *v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::string entryTitle(const json& entry) {
  const json* v = field(entry, kCGWindowName);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool hasBounds(const json& entry) {
  const json* v = field(entry, kCGWindowBounds);
  return v && v->is_object();
}

double boundsValue(const json& entry, const char* key) {
  const json* bounds = field(entry, kCGWindowBounds);
  if (!bounds) return 0;
  return num(field(*bounds, key)).value_or(0);
}

Rect entryRect(const json& entry) {
  return Rect{boundsValue(entry, "X"), boundsValue(entry, "Y"), boundsValue(entry, "Width"),
              boundsValue(entry, "Height")};
}

bool entryVisible(const json& entry) {
  const json* alpha = field(entry, kCGWindowAlpha);
  // An entry without a numeric alpha counts as visible.
  return !(alpha && alpha->is_number() && alpha->get<double>() < kMinAlpha);
}

}  // namespace db
