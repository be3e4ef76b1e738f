// The simulated window of 5,000 elements the benchmarks walk.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace db::bench {

// 50 anonymous groups of 33 rows, each a row with a text and a button, all on
// screen, in app 7 named "Big"; `button` adds its keys to every button.
inline nlohmann::json bigWindowScene(const nlohmann::json& button) {
  using nlohmann::json;
  json groups = json::array();
  for (int g = 0; g < 50; ++g) {
    json rows = json::array();
    for (int r = 0; r < 33; ++r) {
      double y = 30 + (r % 30) * 20;
      std::string name = std::to_string(g) + "." + std::to_string(r);
      json b = {{"role", "AXButton"}, {"description", "Open " + name}, {"frame", {600, y, 60, 20}}};
      b.update(button);
      rows.push_back(
          {{"role", "AXRow"},
           {"frame", {10, y, 700, 20}},
           {"children", {{{"role", "AXStaticText"}, {"value", "Row " + name}, {"frame", {10, y, 300, 20}}}, b}}});
    }
    groups.push_back({{"role", "AXGroup"}, {"children", rows}});
  }
  json window = {{"id", "win"},       {"role", "AXWindow"}, {"title", "Big"}, {"frame", {0, 0, 800, 700}},
                 {"windowNumber", 1}, {"children", groups}};
  return {{"apps", {{{"pid", 7}, {"name", "Big"}, {"windows", {window}}}}}};
}

}  // namespace db::bench
