// Windows that draw their own shadow on Wayland: GTK 3 with a header bar
// reports the window through AT-SPI as its whole surface, shadow included,
// and places every object relative to that surface, while the compositor
// tells where the window itself (the surface's window geometry) lies. These
// functions find the window inside its surface.
#pragma once

#include <vector>

#include "platform/geometry.h"

namespace db::atspi {

// True when a surface of this size holds a window of that size and a
// shadow around it: larger by more than 2 pixels, and by no more than a
// shadow's width, in at least one direction, smaller in none.
bool holdsShadow(const Size& surface, const Size& window);

// Where the window's top-left corner lies in its surface. children are the
// extents of the surface's top-level objects in the same terms as surface
// (hidden ones are skipped): what they cover together is the window when it
// has the window's size; otherwise the shadow is taken as even on every
// side. (0, 0) when the surface holds no shadow.
Point windowInSurface(const Rect& surface, const Size& window, const std::vector<Rect>& children);

}  // namespace db::atspi
