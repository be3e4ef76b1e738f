// Cost of the window questions the input gate asks on every front-mode and
// background-mode request, on a simulated desktop with many windows: the
// search of the on-screen list, a ready front-mode pass, a background target
// and the "apps" inventory.
#include <benchmark/benchmark.h>

#include "platform/sim/sim_fixture.h"
#include "server/gate.h"
#include "windows/background_target.h"
#include "windows/foreground_gate.h"
#include "windows/inventory.h"
#include "windows/window_queries.h"

namespace {

using db::json;

// n windows of 20 apps, the target app's window last (deepest in the list).
json manyWindows(int n) {
  json apps = json::array(), list = json::array();
  for (int a = 0; a < 20; ++a) apps.push_back({{"pid", 100 + a}, {"name", "App " + std::to_string(a)}});
  apps[0]["windows"] = {{{"id", "target"}, {"role", "AXWindow"}, {"windowNumber", 1}}};
  for (int i = 0; i < n - 1; ++i)
    list.push_back({{"id", 1000 + i},
                    {"pid", 101 + i % 19},
                    {"layer", i % 7 == 0 ? 3 : 0},
                    {"title", "Window " + std::to_string(i)},
                    {"bounds", {i % 50, i % 40, 30 + i % 900, 30 + i % 600}},
                    {"onscreen", true}});
  list.push_back({{"id", 1},
                  {"pid", 100},
                  {"layer", 0},
                  {"title", "Target"},
                  {"bounds", {2000, 0, 500, 500}},
                  {"onscreen", true}});
  return {{"frontmost", 100}, {"apps", apps}, {"windowList", list}};
}

void BM_TopWindowAtPoint(benchmark::State& state) {
  db::sim::SimBridge s(manyWindows(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(db::topWindow(s.bridge, db::Point{2100, 100}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TopWindowAtPoint)->Arg(10)->Arg(100)->Arg(1000);

void BM_ReadyFrontModePass(benchmark::State& state) {
  db::sim::SimBridge s(manyWindows(static_cast<int>(state.range(0))));
  json front = {{"pid", 100}, {"windowId", 1}};
  for (auto _ : state) db::ensureFront(s.bridge, front, db::Point{2100, 100});
}
BENCHMARK(BM_ReadyFrontModePass)->Arg(10)->Arg(100)->Arg(1000);

void BM_BackgroundTarget(benchmark::State& state) {
  db::sim::SimBridge s(manyWindows(static_cast<int>(state.range(0))));
  json front = {{"pid", 100}, {"windowId", 1}};
  for (auto _ : state) benchmark::DoNotOptimize(db::prepareBackground(s.bridge, front, "click", db::Point{2100, 100}));
}
BENCHMARK(BM_BackgroundTarget)->Arg(10)->Arg(100)->Arg(1000);

void BM_Apps(benchmark::State& state) {
  db::sim::SimBridge s(manyWindows(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(db::apps(s.bridge));
}
BENCHMARK(BM_Apps)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
