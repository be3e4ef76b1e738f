#include "record/scene_text.h"

#include <gtest/gtest.h>

namespace db {
namespace {

using json = nlohmann::json;

// A value whose one-line text is as long as the line width stays on one
// line; one character more and it is broken up, however deep the extra
// character sits.
TEST(SceneText, AValueStaysOnOneLineUpToTheLineWidth) {
  auto text = [](size_t n) { return std::string(n, 'x'); };
  const json values[] = {
      json::array({text(96)}),                                                      // 100
      json::array({text(97)}),                                                      // 101
      json{{"a", text(92)}},                                                        // 100
      json{{"a", text(93)}},                                                        // 101
      json::array({json::array({1, 2}), json{{"b", json::array({text(77)})}}}),     // 100
      json::array({json::array({1, 2}), json{{"b", json::array({text(78)})}}}),     // 101
      json::array({json::array({json::array({json::array({text(200)})})}), 1, 2}),  // long inside
  };
  for (const json& v : values) {
    std::string one = "\"v\": " + v.dump() + ",\n";
    bool fits = v.dump().size() <= 100;
    std::string written = sceneText(json{{"v", v}, {"w", text(100)}});
    EXPECT_EQ(written.find(one) != std::string::npos, fits) << v.dump().size() << "\n" << written;
    EXPECT_EQ(json::parse(written), (json{{"v", v}, {"w", text(100)}}));
  }
}

}  // namespace
}  // namespace db
