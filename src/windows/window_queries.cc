// Not built yet: answers that the command is not available.
#include "windows/window_queries.h"

#include "core/failure.h"

namespace db {

std::optional<int32_t> frontPid(Bridge& b) { return b.platform.workspace.frontmostApplication(); }
std::optional<TopWindow> topWindow(Bridge&, std::optional<Point>) { return std::nullopt; }
std::optional<OwnWindow> ownWindow(Bridge&, int32_t, Point) { return std::nullopt; }
std::optional<uint32_t> focusedWindowId(Bridge&, int32_t) { return std::nullopt; }
std::optional<ModalDialog> modalDialog(Bridge&, int32_t, std::optional<uint32_t>) { return std::nullopt; }
void refuseIfBlocked(Bridge&, int32_t, std::optional<uint32_t>) {}

}  // namespace db
