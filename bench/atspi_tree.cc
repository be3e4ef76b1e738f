// "tree" of a real window (gtk3-widget-factory, started on the current
// display) through the AT-SPI2 backend, side by side with a pyatspi walk
// that reads the same attributes of the same elements (bench/pyatspi_walk.py).
// The two alternate round by round, so that both see the same moments of a
// busy machine, and the medians are compared. Prints plain `name value unit`
// lines: the time of each, their ratio, and the accessibility messages and
// round trips per element read. Needs a desktop with an accessibility bus
// (scripts/desktop start, then source its env file).
//
//   atspi_tree [ROUNDS [TREE_OUT [COMMAND [MAX_NODES]]]]
//       ROUNDS defaults to 10; TREE_OUT receives the last "tree" reply (to
//       compare builds; "-" for none); COMMAND is the shell command line of
//       the subject (a browser on a page, say) instead of gtk3-widget-factory,
//       MAX_NODES the tree's budget (400).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ax/element_cmd.h"
#include "ax/tree.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/x11/linux_desktop.h"
#include "real_subject.h"

namespace {

using bench::median;
using bench::processCpuMs;
using db::json;
using Clock = std::chrono::steady_clock;

int64_t kMaxNodes = 400;
constexpr int64_t kMaxDepth = 40;

// One pyatspi walk in a fresh interpreter; its time covers the walk only.
struct PyWalk {
  int records = 0, visited = 0;
  double ms = -1;
};

PyWalk pyatspiWalk(pid_t pid) {
  std::string cmd = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/bench/pyatspi_walk.py " + std::to_string(pid) + " " +
                    std::to_string(kMaxNodes);
  PyWalk w;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%d %d %lf", &w.records, &w.visited, &w.ms) != 3) w.ms = -1;
    pclose(p);
  }
  return w;
}

// One "tree" and what it cost.
struct TreeRun {
  double ms = 0, cpuMs = 0;
  int records = 0;
  db::atspi::Traffic traffic;
  bool ok = false;
  json reply;
};

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

TreeRun treeRun(db::Bridge& bridge, db::atspi::AtspiAccessibility& ax, pid_t pid) {
  TreeRun r;
  db::atspi::Traffic before = ax.traffic();
  double cpu0 = cpuNow();
  auto t0 = Clock::now();
  try {
    json t = db::tree(bridge, pid, std::nullopt, kMaxNodes, kMaxDepth, true, false);
    r.ok = t.value("ok", false) && !t["nodes"].empty();
    r.records = r.ok ? static_cast<int>(t["nodes"].size()) : 0;
    r.reply = std::move(t);
  } catch (const std::exception&) {
    r.ok = false;
  }
  r.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  r.cpuMs = cpuNow() - cpu0;
  const db::atspi::Traffic& after = ax.traffic();
  r.traffic.messages = after.messages - before.messages;
  r.traffic.roundTrips = after.roundTrips - before.roundTrips;
  r.traffic.objects = after.objects - before.objects;
  r.traffic.used = after.used - before.used;
  return r;
}

void line(const char* name, double value, const char* unit) { std::printf("%s %.3g %s\n", name, value, unit); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  db::LinuxDesktop desktop;
  db::Platform platform = desktop.platform();
  db::Bridge bridge{platform};
  auto* ax = dynamic_cast<db::atspi::AtspiAccessibility*>(&platform.ax);
  if (!ax || !platform.ax.isProcessTrusted()) {
    std::fprintf(stderr, "atspi_tree: no accessibility bus on this display\n");
    return 1;
  }
  if (argc > 4) kMaxNodes = std::max(1, std::atoi(argv[4]));
  bench::Subject subject(argc > 3 ? argv[3] : nullptr);
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) {
    ready = treeRun(bridge, *ax, subject.pid).ok;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ready || pyatspiWalk(subject.pid).ms < 0) {
    std::fprintf(stderr, "atspi_tree: the subject shows no accessible window\n");
    return 1;
  }
  std::vector<double> ours, oursCpu, theirs;
  double appCpuOurs = 0, appCpuTheirs = 0;
  TreeRun last;
  PyWalk py;
  for (int i = 0; i < rounds; ++i) {
    double c0 = processCpuMs(subject.pid);
    py = pyatspiWalk(subject.pid);
    double c1 = processCpuMs(subject.pid);
    last = treeRun(bridge, *ax, subject.pid);
    double c2 = processCpuMs(subject.pid);
    appCpuTheirs += c1 - c0;
    appCpuOurs += c2 - c1;
    if (py.ms < 0 || !last.ok) {
      std::fprintf(stderr, "atspi_tree: a walk failed\n");
      return 1;
    }
    theirs.push_back(py.ms);
    ours.push_back(last.ms);
    oursCpu.push_back(last.cpuMs);
  }
  if (argc > 2 && std::strcmp(argv[2], "-") != 0)
    if (FILE* out = std::fopen(argv[2], "w")) {
      std::fprintf(out, "%s\n", last.reply.dump(1).c_str());
      std::fclose(out);
    }
  // An element command on the record deepest down the last tree, found
  // again by its path each time.
  json target;
  for (auto& n : last.reply["nodes"])
    if (n.contains("label") && (target.is_null() || n["path"].size() > target["path"].size())) target = n;
  std::vector<double> elementMs;
  db::atspi::Traffic elementTraffic;
  if (!target.is_null()) {
    db::ElementRef ref{subject.pid,
                       std::nullopt,
                       target["path"].get<std::vector<int64_t>>(),
                       target["role"].get<std::string>(),
                       target["label"].get<std::string>(),
                       std::nullopt};
    if (last.reply.contains("windowId")) ref.windowId = last.reply["windowId"].get<uint32_t>();
    for (int i = 0; i < rounds; ++i) {
      db::atspi::Traffic before = ax->traffic();
      auto t0 = Clock::now();
      try {
        db::readElementValue(bridge, ref);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "atspi_tree: readValue failed: %s\n", e.what());
      }
      elementMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      elementTraffic.roundTrips = ax->traffic().roundTrips - before.roundTrips;
      elementTraffic.objects = ax->traffic().objects - before.objects;
    }
  }
  const db::atspi::Traffic& t = last.traffic;
  double read = std::max<long>(1, t.used);
  line("atspi_tree_ms", median(ours), "ms");
  line("atspi_tree_cpu_ms", median(oursCpu), "ms");
  line("atspi_pyatspi_walk_ms", median(theirs), "ms");
  line("atspi_pyatspi_over_tree_ratio", median(theirs) / median(ours), "x");
  // What each walk makes the application itself do (its CPU time, averaged
  // over the rounds): steadier than wall time on a busy machine.
  line("atspi_tree_app_cpu_ms", appCpuOurs / rounds, "ms");
  line("atspi_pyatspi_walk_app_cpu_ms", appCpuTheirs / rounds, "ms");
  line("atspi_tree_records", last.records, "records");
  line("atspi_tree_elements_read", static_cast<double>(t.used), "elements");
  line("atspi_pyatspi_elements_visited", py.visited, "elements");
  line("atspi_tree_objects_fetched", static_cast<double>(t.objects), "objects");
  line("atspi_tree_round_trips", static_cast<double>(t.roundTrips), "trips");
  line("atspi_tree_round_trips_per_element", t.roundTrips / read, "trips");
  line("atspi_tree_messages_per_element", t.messages / read, "messages");
  if (!elementMs.empty()) {
    line("atspi_element_cmd_ms", median(elementMs), "ms");
    line("atspi_element_cmd_depth", static_cast<double>(target["path"].size()), "levels");
    line("atspi_element_cmd_round_trips", static_cast<double>(elementTraffic.roundTrips), "trips");
    line("atspi_element_cmd_objects_fetched", static_cast<double>(elementTraffic.objects), "objects");
  }
  return 0;
}
