// A recording of a real application (a browser on a page, say) through the
// AT-SPI2 backend, side by side with a "tree" of the same application and
// the same node budget, over one bridge: the recorder's work in this process
// (with the bus traffic of each) and the deskbridge-record program as users
// run it. The three alternate round by round, so that all see the same
// moments of a busy machine, and the medians are compared. Prints plain
// `name value unit` lines. Needs a desktop with an accessibility bus
// (scripts/desktop start, then source its env file).
//
//   atspi_record ROUNDS COMMAND MAX_NODES
//       COMMAND is the shell command line of the subject, MAX_NODES the
//       budget of the tree and of the recording.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ax/tree.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/x11/linux_desktop.h"
#include "real_subject.h"
#include "record/scene_text.h"
#include "record/scene_writer.h"

namespace {

using db::json;
using Clock = std::chrono::steady_clock;

constexpr int64_t kMaxDepth = 40;

// One timed run and the bus traffic it caused.
struct Run {
  double ms = 0;
  long roundTrips = 0, messages = 0, objects = 0;
  size_t count = 0;  // records of a tree, nodes of a scene
  size_t bytes = 0;  // scene text
  bool ok = false;
  std::string error;
};

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

template <typename F>
Run measured(db::atspi::AtspiAccessibility& ax, F&& body) {
  Run r;
  db::atspi::Traffic before = ax.traffic();
  auto t0 = Clock::now();
  try {
    body(r);
  } catch (const std::exception& e) {
    r.error = e.what();
    r.ok = false;
  }
  r.ms = msSince(t0);
  r.roundTrips = ax.traffic().roundTrips - before.roundTrips;
  r.messages = ax.traffic().messages - before.messages;
  r.objects = ax.traffic().objects - before.objects;
  return r;
}

Run treeRun(db::Bridge& bridge, db::atspi::AtspiAccessibility& ax, pid_t pid, int64_t maxNodes) {
  return measured(ax, [&](Run& r) {
    json t = db::tree(bridge, pid, std::nullopt, maxNodes, kMaxDepth, true, false);
    r.ok = t.value("ok", false) && !t["nodes"].empty();
    r.count = r.ok ? t["nodes"].size() : 0;
  });
}

size_t nodesIn(const json& j) {
  size_t n = 0;
  if (j.is_object() && j.contains("role")) ++n;
  if (j.is_object() || j.is_array())
    for (const json& v : j) n += nodesIn(v);
  return n;
}

Run recordRun(db::Bridge& bridge, db::atspi::AtspiAccessibility& ax, pid_t pid, int64_t maxNodes) {
  return measured(ax, [&](Run& r) {
    db::RecordOptions o;
    o.pids = {pid};
    o.budget.maxNodes = maxNodes;
    json scene = db::recordScene(bridge, o);
    r.bytes = db::sceneText(scene).size();
    r.count = nodesIn(scene["apps"]);
    r.ok = r.count > 0;
  });
}

// The deskbridge-record program, its scene read whole.
Run programRun(pid_t pid, int64_t maxNodes) {
  Run r;
  std::string command = DESKBRIDGE_RECORD_BIN " --pid " + std::to_string(pid) + " --max-nodes " +
                        std::to_string(maxNodes) + " 2>/dev/null";
  auto t0 = Clock::now();
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    r.ok = pclose(p) == 0;
  }
  r.ms = msSince(t0);
  r.bytes = text.size();
  json scene = json::parse(text, nullptr, false);
  r.count = scene.is_discarded() ? 0 : nodesIn(scene["apps"]);
  r.ok = r.ok && r.count > 0;
  return r;
}

void line(const char* name, double value, const char* unit) { std::printf("%s %.4g %s\n", name, value, unit); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: atspi_record ROUNDS COMMAND MAX_NODES\n");
    return 2;
  }
  int rounds = std::max(1, std::atoi(argv[1]));
  int64_t maxNodes = std::max(1, std::atoi(argv[3]));
  db::LinuxDesktop desktop;
  db::Platform platform = desktop.platform();
  db::Bridge bridge{platform};
  auto* ax = dynamic_cast<db::atspi::AtspiAccessibility*>(&platform.ax);
  if (!ax || !platform.ax.isProcessTrusted()) {
    std::fprintf(stderr, "atspi_record: no accessibility bus on this display\n");
    return 1;
  }
  bench::Subject subject(argv[2]);
  // Ready once the tree stops growing (a page builds its content after the
  // window shows).
  size_t last = 0;
  bool ready = false;
  for (int i = 0; i < 300 && !ready; ++i) {
    Run t = treeRun(bridge, *ax, subject.pid, maxNodes);
    ready = t.ok && t.count > 1 && t.count == last;
    last = t.count;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!ready) {
    std::fprintf(stderr, "atspi_record: the subject shows no accessible window\n");
    return 1;
  }
  std::vector<double> tree, record, program;
  Run t, r, p;
  for (int i = 0; i < rounds; ++i) {
    t = treeRun(bridge, *ax, subject.pid, maxNodes);
    r = recordRun(bridge, *ax, subject.pid, maxNodes);
    p = programRun(subject.pid, maxNodes);
    if (!t.ok || !r.ok || !p.ok) {
      std::fprintf(stderr, "atspi_record: a run failed (tree %d, recording %d, program %d) %s%s\n", t.ok, r.ok, p.ok,
                   t.error.c_str(), r.error.c_str());
      return 1;
    }
    tree.push_back(t.ms);
    record.push_back(r.ms);
    program.push_back(p.ms);
  }
  line("atspi_record_tree_ms", bench::median(tree), "ms");
  line("atspi_record_ms", bench::median(record), "ms");
  line("atspi_record_program_ms", bench::median(program), "ms");
  line("atspi_record_over_tree_ratio", bench::median(record) / bench::median(tree), "x");
  line("atspi_record_tree_records", static_cast<double>(t.count), "records");
  line("atspi_record_nodes", static_cast<double>(r.count), "nodes");
  line("atspi_record_program_nodes", static_cast<double>(p.count), "nodes");
  line("atspi_record_scene_kb", r.bytes / 1024.0, "KB");
  line("atspi_record_tree_round_trips", static_cast<double>(t.roundTrips), "trips");
  line("atspi_record_round_trips", static_cast<double>(r.roundTrips), "trips");
  line("atspi_record_tree_messages", static_cast<double>(t.messages), "messages");
  line("atspi_record_messages", static_cast<double>(r.messages), "messages");
  line("atspi_record_tree_objects_fetched", static_cast<double>(t.objects), "objects");
  line("atspi_record_objects_fetched", static_cast<double>(r.objects), "objects");
  return 0;
}
