// The one place where the Linux desktop chooses its accessibility service.
#pragma once

#include "platform/x11/x11_types.h"

#include <memory>

#include "platform/accessibility.h"

namespace db {

// The accessibility service of the Linux desktop on the display dpy (which
// may be null when no display could be opened). The desktop keeps dpy open
// for the whole life of the returned service and uses it on the request
// thread only.
std::unique_ptr<Accessibility> makeLinuxAccessibility(Display* dpy);

}  // namespace db
