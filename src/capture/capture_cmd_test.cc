/*
 * Runs the capture command against a simulated desktop and checks both the JSON reply and the JPEG
 * it leaves on disk. The fixture owns one simulated bridge and one output path, so successive runs
 * within a test overwrite the same file, and bytes to be compared must be read before the next
 * run. Failure cases instead build a new bridge each, because they alter the desktop first.
 */
#include "capture/capture_cmd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture/pixels_testutil.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// At scale 2 the display captures as 2880x1800 pixels and the window as 1200x800, so only the
// display exceeds the default width limit of 1280.
const char* kScene = R"({
  "displays": [{"frame": [0, 0, 1440, 900], "scale": 2}],
  "pointer": [1400, 880],
  "windowList": [
    {"id": 4711, "pid": 501, "layer": 0, "title": "Notes", "bounds": [100, 80, 600, 400], "onscreen": true}
  ]
})";

class CaptureCmdTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(out); }
  json run(json req) {
    req["cmd"] = "capture";
    req["id"] = 1;
    return s.run(req);
  }
  SimBridge s{kScene};
  std::string out = test::tempPath("capture.jpg");
};

// The height follows the width: 1280 * 900 / 1440 = 800. Comparing the whole reply also proves
// that "lines" is absent unless asked for.
TEST_F(CaptureCmdTest, WholeMainDisplayWithOnlyOut) {
  json r = run({{"out", out}});
  EXPECT_EQ(r, (json{{"id", 1},
                     {"ok", true},
                     {"width", 1280},
                     {"height", 800},
                     {"thumb", r["thumb"]},
                     {"thumbW", 64},
                     {"thumbH", 40},
                     {"rect", {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}}}));
  auto d = test::decodeJpeg(test::readFile(out));
  EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(1280, 800));
  // One byte per pixel gives 2560 bytes: 853 full triples make 3412 base64 characters, and the
  // leftover byte adds a padded group of 4.
  EXPECT_EQ(r["thumb"].get<std::string>().size(), 64u * 40 / 3 * 4 + 4);
}

// Several cases carry more than one fault, and the expected error shows which check runs first.
// With "denied" staged and a bad maxWidth, the capture error wins because maxWidth is read only
// after the capture.
TEST_F(CaptureCmdTest, FailuresInStepOrder) {
  struct Case {
    const char* what;
    std::function<void(sim::SimDesktop&)> stage;
    json req;
    std::string error;
  };
  std::vector<Case> cases = {
      {"permission first",
       [](auto& d) {
         d.screenRecording = false;
         d.captureAvailable = false;
       },
       json::object(), "NO_SCREEN"},
      {"system check", [](auto& d) { d.captureAvailable = false; }, json::object(),
       "Seeing the screen needs a screen capture service."},
      {"out missing", [](auto&) {}, {{"out", 5}}, "out missing"},
      {"negative window", [](auto&) {}, {{"out", "x.jpg"}, {"windowId", -1}}, "windowId out of range"},
      {"huge window", [](auto&) {}, {{"out", "x.jpg"}, {"windowId", 4294967296.0}}, "windowId out of range"},
      {"window not on screen",
       [](auto&) {},
       {{"out", "x.jpg"}, {"windowId", 12}},
       "That window isn't on screen (window 12)."},
      {"capture before maxWidth",
       [](auto& d) { d.captureError = "denied"; },
       {{"out", "x.jpg"}, {"maxWidth", "inf"}},
       "denied"},
      {"non-finite maxWidth", [](auto&) {}, {{"out", "x.jpg"}, {"maxWidth", "inf"}}, "maxWidth out of range"},
      {"maxWidth beyond 64 bits", [](auto&) {}, {{"out", "x.jpg"}, {"maxWidth", 1e19}}, "maxWidth out of range"},
      {"missing directory",
       [](auto&) {},
       {{"out", "/nonexistent-dir/x.jpg"}},
       "/nonexistent-dir/x.jpg: No such file or directory"},
  };
  for (const auto& c : cases) {
    SimBridge fresh(kScene);
    c.stage(fresh.sim());
    json req = c.req;
    req["cmd"] = "capture";
    // A reply without "error" yields an empty string, so an unexpected success fails here too.
    EXPECT_EQ(fresh.run(req).value("error", ""), c.error) << c.what;
  }
}

TEST_F(CaptureCmdTest, ArgumentsAsReadByTheirKinds) {
  // A region without "h" is no region; a window number as a string selects it.
  EXPECT_EQ(run({{"out", out}, {"region", {{"x", 10}, {"y", 10}, {"w", 100}}}})["rect"]["w"], 1440);
  json win = run({{"out", out}, {"windowId", "4711"}});
  EXPECT_EQ(win["rect"], (json{{"x", 100}, {"y", 80}, {"w", 600}, {"h", 400}}));
  // 600 points at scale 2 stay below 1280, so the image is not shrunk.
  EXPECT_EQ(win["width"], 1200);
  // The fraction is dropped, giving 640, and the height becomes 640 * 900 / 1440 = 400.
  json small = run({{"out", out}, {"maxWidth", 640.9}});
  EXPECT_EQ(std::make_pair(small["width"], small["height"]), std::make_pair(json(640), json(400)));
  EXPECT_EQ(run({{"out", out}, {"maxWidth", 0}})["width"], 1);
  // Only a boolean true asks for text lines.
  s.sim().stagedText = std::vector<TextObservation>{};
  EXPECT_FALSE(run({{"out", out}, {"ocr", "true"}}).contains("lines"));
  EXPECT_EQ(run({{"out", out}, {"ocr", true}})["lines"], json::array());
}

TEST_F(CaptureCmdTest, MarksAreAllOrNothing) {
  json region = {{"x", 100}, {"y", 100}, {"w", 200}, {"h", 100}};
  json mark = {{"n", "1"}, {"x", 150}, {"y", 150}, {"w", 50}, {"h", 20}};
  run({{"out", out}, {"region", region}});
  auto plain = test::readFile(out);
  run({{"out", out}, {"region", region}, {"marks", {mark}}});
  auto marked = test::readFile(out);
  // The single non-object makes marksArg discard the valid mark as well, so the file must match
  // the unmarked one byte for byte.
  run({{"out", out}, {"region", region}, {"marks", {mark, 5}}});
  EXPECT_NE(marked, plain);
  EXPECT_EQ(test::readFile(out), plain);
}

TEST_F(CaptureCmdTest, ReplacesAnExistingFile) {
  // The old file is far larger than the new JPEG, so leftover bytes past its end would break the
  // size check below.
  std::ofstream(out) << std::string(5'000'000, 'x');
  json r = run({{"out", out}, {"region", {{"x", 0}, {"y", 0}, {"w", 50}, {"h", 50}}}});
  ASSERT_TRUE(r["ok"].get<bool>());
  auto bytes = test::readFile(out);
  EXPECT_LT(bytes.size(), 100'000u);
  EXPECT_EQ(test::decodeJpeg(bytes).width, 100);
}

// Rendering and thumbnail share the same halvings, so this would fail if marks were drawn into
// them or maxWidth affected the thumbnail.
TEST_F(CaptureCmdTest, ThumbnailComesFromTheFullCaptureBeforeMarks) {
  json plain = run({{"out", out}, {"maxWidth", 300}});
  json marked = run({{"out", out}, {"marks", {{{"n", "big"}, {"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}}}});
  EXPECT_EQ(plain["thumb"], marked["thumb"]);
}

}  // namespace
}  // namespace db
