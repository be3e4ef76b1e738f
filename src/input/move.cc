// "move": one mouse-moved event at a point.
#include "input/pacing.h"
#include "input/pointer.h"
#include "input/posting.h"

namespace db {

json move(Bridge& b, double x, double y) {
  requireFinite(x, "x");
  requireFinite(y, "y");
  post(b, mouseEvent(b, kCGEventMouseMoved, {x, y}, kCGMouseButtonLeft));
  return json{{"ok", true}};
}

}  // namespace db
