/*
 * Checks how sway's JSON replies become views, window-list entries and screens, and how IPC
 * messages are framed, with no compositor running. The small builders make JSON in the shape of a
 * get_tree reply, and tree() joins them into one desktop that the view tests share, so changing an
 * id or a position there changes what several tests expect. The IPC tests work on strings and on
 * socket paths that reach no server.
 */
#include "platform/wayland/sway_tree.h"

#include <gtest/gtest.h>

#include "platform/wayland/sway_ipc.h"
#include "platform/window_server.h"

namespace db::sway {
namespace {

using nlohmann::json;

json rect(int x, int y, int w, int h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// window_rect is relative to rect: 2 in from the left, right and bottom edges, 0 from the top. A
// 300 by 200 rect gives a 296 by 198 window at offset (2, 0).
json view(int id, int pid, const char* app, const char* title, json r, bool focused = false) {
  return {{"id", id},
          {"type", "con"},
          {"pid", pid},
          {"app_id", app},
          {"name", title},
          {"rect", r},
          {"window_rect", rect(2, 0, r["width"].get<int>() - 4, r["height"].get<int>() - 2)},
          {"focused", focused},
          {"visible", true},
          {"nodes", json::array()},
          {"floating_nodes", json::array()}};
}

json workspace(const char* name, json nodes, json floating = json::array()) {
  return {{"type", "workspace"}, {"name", name}, {"nodes", nodes}, {"floating_nodes", floating}};
}

// A floating view with a title bar of 25 above its rect.
json titled() {
  json v = view(8, 800, "top", "Top", rect(950, 120, 300, 200), true);
  v["deco_rect"] = rect(950, 95, 300, 25);
  return v;
}

// Two outputs; the second holds the focus. Workspace 2 is not shown; one
// view sits in the scratchpad.
json tree() {
  json scratch = {
      {"type", "output"},
      {"name", "__i3"},
      {"nodes", {workspace("__i3_scratch", json::array(), {view(9, 900, "scratch", "S", rect(0, 0, 50, 50))})}}};
  json left = {{"type", "output"},
               {"name", "A"},
               {"current_workspace", "1"},
               {"rect", rect(0, 0, 800, 600)},
               {"nodes",
                {workspace("1", {view(4, 400, "edit", "Left", rect(0, 25, 800, 575))}),
                 workspace("2", {view(5, 500, "hid", "Hidden", rect(0, 25, 800, 575))})}}};
  // A split container has no pid or app_id: its id 30 must not show up among the views, while view
  // 6 inside it must be found.
  json split = {{"type", "con"},
                {"id", 30},
                {"nodes", {view(6, 600, "term", "T", rect(800, 25, 400, 575))}},
                {"floating_nodes", json::array()}};
  json right = {{"type", "output"},
                {"name", "B"},
                {"current_workspace", "3"},
                {"rect", rect(800, 0, 800, 600)},
                {"nodes", {workspace("3", {split}, {view(7, 700, "low", "Low", rect(900, 100, 200, 100)), titled()})}}};
  // The outputs stand in the order scratchpad, A, B, so the expected front-to-back order cannot
  // come from document order alone.
  return {{"type", "root"}, {"nodes", {scratch, left, right}}};
}

TEST(SwayTree, ViewsFrontToBackWithOnScreenState) {
  auto views = viewsOf(tree());
  std::vector<int64_t> ids;
  for (const auto& v : views) ids.push_back(v.id);
  // The focused output first, floating above tiled (last floating on top),
  // then the other output, then what is not shown.
  EXPECT_EQ(ids, (std::vector<int64_t>{8, 7, 6, 4, 9, 5}));
  std::vector<bool> shown;
  for (const auto& v : views) shown.push_back(v.onScreen);
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true, false, false}));
  EXPECT_TRUE(views[0].focused && views[0].floating);
  EXPECT_TRUE(views[4].scratchpad);
  EXPECT_FALSE(views[5].scratchpad);
  // The frame holds the title bar; the surface is the window's own geometry
  // inside the container.
  EXPECT_EQ(views[0].frame, (Rect{950, 95, 300, 225}));
  // For view 8 the title bar moves the frame's top from 120 to 95 and its height from 200 to 225;
  // the surface is 950 + 2, 120 + 0, 300 - 4, 200 - 2.
  EXPECT_EQ(views[0].surface, (Rect{952, 120, 296, 198}));
}

TEST(SwayTree, EntryOfAView) {
  // View 6 has no deco_rect, so its bounds are its plain rect.
  auto v = *viewById(viewsOf(tree()), 6);
  json e = entryOf(v);
  EXPECT_EQ(e[kCGWindowNumber], 6);
  EXPECT_EQ(e[kCGWindowOwnerPID], 600);
  EXPECT_EQ(e[kCGWindowName], "T");
  EXPECT_EQ(e[kCGWindowBounds], (json{{"X", 800.0}, {"Y", 25.0}, {"Width", 400.0}, {"Height", 575.0}}));
  EXPECT_EQ(e[kCGWindowIsOnscreen], true);
  EXPECT_FALSE(viewById(viewsOf(tree()), 12345));
}

TEST(SwayTree, MalformedRepliesGiveNothing) {
  // A null, an array at the top, nodes that is a number, and children that are not objects must
  // each give an empty list, not an exception.
  for (const json& j : {json(nullptr), json::array(), json{{"nodes", 3}}, json{{"nodes", {1, "x", nullptr}}}})
    EXPECT_TRUE(viewsOf(j).empty()) << j;
  EXPECT_TRUE(screensOf(json::object()).empty());
}

TEST(SwayTree, ScreensFocusedFirstInactiveLeftOut) {
  json outputs = {
      {{"name", "A"}, {"active", true}, {"focused", false}, {"rect", rect(0, 0, 800, 600)}, {"scale", 1.0}},
      {{"name", "B"}, {"active", true}, {"focused", true}, {"rect", rect(800, 0, 1280, 800)}, {"scale", 2.0}},
      {{"name", "C"}, {"active", false}, {"rect", rect(0, 0, 0, 0)}}};
  // C also lacks focused and scale: an inactive output is dropped whatever else it leaves out.
  auto s = screensOf(outputs);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].frame, (Rect{800, 0, 1280, 800}));
  EXPECT_EQ(s[0].scale, 2.0);
  EXPECT_EQ(s[1].frame, (Rect{0, 0, 800, 600}));
}

TEST(SwayIpc, FramesRoundTripAndPartialFramesWait) {
  std::string f = frame(kGetTree, "{\"a\":1}");
  EXPECT_EQ(f.substr(0, 6), "i3-ipc");
  auto r = parseFrame(f + "rest");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, kGetTree);
  EXPECT_EQ(r->payload, "{\"a\":1}");
  // used counts the first frame only, so the trailing bytes stay available for the next parse.
  EXPECT_EQ(r->used, f.size());
  EXPECT_FALSE(parseFrame(f.substr(0, f.size() - 1)));
  EXPECT_FALSE(parseFrame("i3-ip"));
  // Here the length is complete and only the magic differs, so the refusal rests on content, not
  // on size.
  EXPECT_FALSE(parseFrame("xx-ipc" + f.substr(6)));
}

TEST(SwayIpc, NoSocketAnswersNothing) {
  Ipc none("");
  EXPECT_FALSE(none.request(kGetTree));
  Ipc missing("/nonexistent/sway.sock");
  // A failed connection shows as an empty result, and connected() stays false after the attempt.
  EXPECT_FALSE(missing.command("focus"));
  EXPECT_FALSE(missing.connected());
}

}  // namespace
}  // namespace db::sway
