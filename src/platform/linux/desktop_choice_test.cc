/*
 * Checks that Sway needs both variables, passing values in directly so that the real environment
 * plays no part.
 */
#include "platform/linux/desktop.h"

#include <gtest/gtest.h>

namespace db {
namespace {

TEST(DesktopChoice, SwayNeedsBothVariables) {
  struct Case {
    const char* wayland;
    const char* sway;
    DesktopKind kind;
  };
  // Null is printed as a dash, since streaming a null C string is undefined.
  for (const Case& c :
       {Case{"wayland-1", "/run/sway.sock", DesktopKind::Sway}, Case{"wayland-1", nullptr, DesktopKind::X11},
        Case{nullptr, "/run/sway.sock", DesktopKind::X11}, Case{"", "/run/sway.sock", DesktopKind::X11},
        Case{"wayland-1", "", DesktopKind::X11}, Case{nullptr, nullptr, DesktopKind::X11}})
    EXPECT_EQ(desktopKindOf(c.wayland, c.sway), c.kind)
        << (c.wayland ? c.wayland : "-") << " " << (c.sway ? c.sway : "-");
}

}  // namespace
}  // namespace db
