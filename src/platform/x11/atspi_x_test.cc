#include "platform/x11/atspi_x.h"

#include <gtest/gtest.h>

namespace db::atspi {
namespace {

TEST(AtspiX, WindowExtentsMatchTheVisibleFrameOrTheClient) {
  XClient gtk;  // client-side shadows of 20 pixels, decorations by the window manager
  gtk.window.client = Rect{100, 80, 560, 460};
  gtk.window.frame = x11::Extents{1, 1, 20, 5};
  gtk.window.gtkFrame = x11::Extents{20, 20, 20, 20};
  XClient qt;  // no shadows
  qt.window.client = Rect{1, 575, 700, 500};
  qt.window.frame = x11::Extents{1, 1, 20, 5};
  struct Row {
    const XClient& c;
    Rect extents;
    bool same;
  };
  std::vector<Row> rows = {
      {gtk, Rect{119, 80, 522, 445}, true},  // GTK3: the visible frame (less shadows, plus decorations)
      {gtk, Rect{121, 82, 520, 444}, true},  // within 2 pixels
      {gtk, Rect{124, 80, 522, 445}, false}, {qt, Rect{1, 575, 700, 500}, true},  // Qt: the client rectangle
      {qt, Rect{0, 554, 702, 526}, true},                                         // the visible frame
      {qt, Rect{1, 575, 700, 400}, false},
  };
  for (auto& row : rows)
    EXPECT_EQ(sameWindow(row.c, row.extents), row.same)
        << row.extents.x << "," << row.extents.y << " " << row.extents.w << "x" << row.extents.h;
}

}  // namespace
}  // namespace db::atspi
