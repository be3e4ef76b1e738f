// Requests per second and round-trip latency through pipes: the bridge on the
// example scene against the floor of the same pipe (a line echo).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <benchmark/benchmark.h>

namespace {

const std::string kScene = std::string(DESKBRIDGE_SOURCE_DIR) + "/examples/notes.scene.json";
const std::string kPing = "{\"id\":1,\"cmd\":\"ping\"}\n";

// A child process with pipes to its stdin and from its stdout.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string pending;

  explicit Child(bool bridge) {
    int a[2], b[2];
    if (pipe(a) != 0 || pipe(b) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(a[0], 0);
      dup2(b[1], 1);
      close(a[0]);
      close(a[1]);
      close(b[0]);
      close(b[1]);
      if (bridge)
        execl(DESKBRIDGE_SIM, DESKBRIDGE_SIM, kScene.c_str(), static_cast<char*>(nullptr));
      else
        execl(PIPE_ECHO, PIPE_ECHO, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(a[0]);
    close(b[1]);
    in = a[1];
    out = b[0];
  }
  ~Child() {
    close(in);
    close(out);
    int st;
    waitpid(pid, &st, 0);
  }
  void send(const std::string& s) {
    for (size_t off = 0; off < s.size();) {
      ssize_t n = write(in, s.data() + off, s.size() - off);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  // Reads until n newlines have arrived.
  void receive(size_t n) {
    char buf[1 << 16];
    while (n > 0) {
      ssize_t got = read(out, buf, sizeof buf);
      if (got <= 0) return;
      for (ssize_t i = 0; i < got; ++i) n -= buf[i] == '\n';
    }
  }
};

// Pipelined requests: a writer thread sends a batch while the reader counts replies.
void Throughput(benchmark::State& state, bool bridge) {
  signal(SIGPIPE, SIG_IGN);
  Child c(bridge);
  const size_t batch = 20000;
  std::string lines;
  for (size_t i = 0; i < batch; ++i) lines += kPing;
  for (auto _ : state) {
    std::thread writer([&] { c.send(lines); });
    c.receive(batch);
    writer.join();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
}

// One request at a time: send, wait for the reply.
void RoundTrip(benchmark::State& state, bool bridge) {
  signal(SIGPIPE, SIG_IGN);
  Child c(bridge);
  for (auto _ : state) {
    c.send(kPing);
    c.receive(1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK_CAPTURE(Throughput, bridge, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Throughput, floor, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, bridge, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, floor, false)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
