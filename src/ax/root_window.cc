/*
 * Finds the window an app is read from, either by its number or by falling back from the focused
 * to the main to the first listed window.
 */
#include "ax/root_window.h"

#include "ax/readers.h"
#include "core/failure.h"

namespace db {

Element rootWindow(Bridge& b, int32_t pid, std::optional<uint32_t> windowId) {
  Element app = appElement(b, pid);
  std::vector<Element> windows = elementsAttr(b, app, "AXWindows");
  if (windowId) {
    // A window whose number can't be read matches no request, not even 0.
    for (const Element& w : windows)
      if (windowID(b, w) == *windowId) return w;
    throw Failure("That window isn't open any more (window " + std::to_string(*windowId) + ").");
  }
  if (auto w = elementAttr(b, app, "AXFocusedWindow")) return *w;
  if (auto w = elementAttr(b, app, "AXMainWindow")) return *w;
  if (!windows.empty()) return windows.front();
  throw Failure("That app has no open window to read.");
}

}  // namespace db
