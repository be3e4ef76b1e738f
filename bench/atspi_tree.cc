// "tree" of a real window (gtk3-widget-factory, started on the current
// display) through the AT-SPI2 backend, side by side with a pyatspi walk
// that reads the same attributes of the same elements (bench/pyatspi_walk.py).
// Reports the time of each, their ratio, and the accessibility messages and
// round trips per visited element. Needs a desktop with an accessibility bus
// (scripts/desktop start, then source its env file).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "ax/tree.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/linux_desktop.h"

namespace {

using db::json;
using Clock = std::chrono::steady_clock;

// The application under test, started once for all benchmarks.
struct Subject {
  pid_t pid = 0;
  std::string error;
  Subject() {
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("gtk3-widget-factory", "gtk3-widget-factory", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Subject() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

Subject& subject() {
  static Subject s;
  return s;
}

// The desktop and a bridge over it, with the window's first snapshot taken.
struct Setup {
  db::LinuxDesktop desktop;
  db::Platform platform = desktop.platform();
  db::Bridge bridge{platform};
  db::atspi::AtspiAccessibility* ax = dynamic_cast<db::atspi::AtspiAccessibility*>(&platform.ax);
  bool ready = false;
  Setup() {
    if (!ax || !platform.ax.isProcessTrusted()) return;
    for (int i = 0; i < 100 && !ready; ++i) {
      try {
        json t = db::tree(bridge, subject().pid, std::nullopt, 400, 40, true, false);
        ready = t.value("ok", false) && !t["nodes"].empty();
      } catch (const std::exception&) {
        ready = false;
      }
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// One pyatspi walk in a fresh interpreter: (nodes recorded, walk milliseconds).
std::pair<int, double> pyatspiWalk() {
  std::string cmd = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/bench/pyatspi_walk.py " +
                    std::to_string(subject().pid) + " 400";
  FILE* p = popen(cmd.c_str(), "r");
  int nodes = 0;
  double ms = -1;
  if (p) {
    if (std::fscanf(p, "%d %lf", &nodes, &ms) != 2) ms = -1;
    pclose(p);
  }
  return {nodes, ms};
}

double treeMs(int* nodes) {
  auto t0 = Clock::now();
  json t = db::tree(setup().bridge, subject().pid, std::nullopt, 400, 40, true, false);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (nodes) *nodes = static_cast<int>(t["nodes"].size());
  return ms;
}

void BM_TreeOfWidgetFactory(benchmark::State& state) {
  if (!setup().ready) return state.SkipWithError("no accessible gtk3-widget-factory on this display");
  int nodes = 0;
  long messages = 0, trips = 0, objects = 0, used = 0, records = 0;
  for (auto _ : state) {
    auto before = setup().ax->traffic();
    auto t0 = Clock::now();
    json t = db::tree(setup().bridge, subject().pid, std::nullopt, 400, 40, true, false);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    nodes = static_cast<int>(t["nodes"].size());
    messages += setup().ax->traffic().messages - before.messages;
    trips += setup().ax->traffic().roundTrips - before.roundTrips;
    objects += setup().ax->traffic().objects - before.objects;
    used += setup().ax->traffic().used - before.used;
    records += nodes;
  }
  state.counters["records"] = nodes;
  state.counters["objects"] = static_cast<double>(objects) / state.iterations();
  state.counters["used"] = static_cast<double>(used) / state.iterations();
  state.counters["messagesPerObject"] = static_cast<double>(messages) / std::max(1L, objects);
  state.counters["roundTripsPerObject"] = static_cast<double>(trips) / std::max(1L, objects);
  state.counters["roundTripsPerRecord"] = static_cast<double>(trips) / std::max(1L, records);
}
BENCHMARK(BM_TreeOfWidgetFactory)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PyatspiWalkOfWidgetFactory(benchmark::State& state) {
  if (!setup().ready) return state.SkipWithError("no accessible gtk3-widget-factory on this display");
  int nodes = 0;
  for (auto _ : state) {
    auto [n, ms] = pyatspiWalk();
    if (ms < 0) return state.SkipWithError("pyatspi walk failed");
    nodes = n;
    state.SetIterationTime(ms / 1000);
  }
  state.counters["records"] = nodes;
}
BENCHMARK(BM_PyatspiWalkOfWidgetFactory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// Both, alternating, so that the ratio compares the same moments of the machine.
void BM_PyatspiOverTree(benchmark::State& state) {
  if (!setup().ready) return state.SkipWithError("no accessible gtk3-widget-factory on this display");
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    double py = pyatspiWalk().second;
    if (py < 0) return state.SkipWithError("pyatspi walk failed");
    theirs += py;
    ours += treeMs(nullptr);
    state.SetIterationTime(py / 1000);
  }
  state.counters["ratio"] = theirs / ours;
}
BENCHMARK(BM_PyatspiOverTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
