// The windows of the sway desktop as the accessibility service sees them:
// views of sway's tree in place of managed X clients, activation and
// placement through sway's commands. Toolkits on Wayland do not know where
// their windows are, so every position they report is taken as relative to
// its window, whose origin comes from sway.
#pragma once

#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/sway_tree.h"
#include "platform/x11/atspi_x.h"

namespace db::atspi {

// The accessibility service's record of one view: its surface as the client
// rectangle, sway's border (and title bar) as the frame extents.
XClient clientOfView(const sway::View& v);

// The sway command that gives a view the frame origin and/or size (making it
// float: sway places only floating views); empty when nothing is asked.
std::string placementCommand(int64_t conId, std::optional<Point> origin, std::optional<Size> size);

class SwayDesk : public XDesk {
 public:
  // ipc: the request thread's connection to sway.
  explicit SwayDesk(sway::Ipc& ipc) : XDesk(nullptr), ipc_(ipc) {}
  std::vector<XClient> clients(int32_t pid) override;
  std::optional<XClient> client(unsigned long id) override;
  unsigned long activeWindow() override;
  void activate(unsigned long id) override;
  void setFrame(unsigned long id, std::optional<Point> origin, std::optional<Size> size) override;
  void pressEscape() override {}
  Rect rootArea() override;
  std::string accessibilityBusAddress() override { return {}; }
  bool placesByWindow() const override { return true; }
  void forget() override;

 private:
  // sway's views and the box around its outputs, each asked once and then
  // remembered until forget(), a command of ours or kMemoryLife seconds: a
  // walk asks for window origins and the screen again and again, and each
  // answer is a whole tree in JSON.
  std::vector<sway::View> views();
  static constexpr double kMemoryLife = 0.5;
  bool fresh(double at) const;
  sway::Ipc& ipc_;
  std::optional<std::vector<sway::View>> views_;
  double viewsAt_ = 0;
  std::optional<Rect> root_;
  double rootAt_ = 0;
};

}  // namespace db::atspi
