// Fuzz target: arbitrary bytes as request lines to the request loop on a
// simulated desktop where every command is reachable. Checks that every line
// gets exactly one reply line and nothing crashes. A capture's "out" is
// redirected to a scratch file so the fuzzer never writes elsewhere.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/request_loop.h"
#include "core/request_line.h"
#include "platform/sim/sim_desktop.h"

namespace {

std::unique_ptr<db::sim::SimDesktop> gDesktop;
std::unique_ptr<db::Platform> gPlatform;
std::string gScratch;

void setUp() {
  const char* scene = getenv("DESKBRIDGE_FUZZ_SCENE");
  gDesktop = db::sim::SimDesktop::fromSceneFile(scene ? scene : FUZZ_SCENE);
  gPlatform = std::make_unique<db::Platform>(gDesktop->platform());
  gScratch = "/tmp/deskbridge-fuzz-" + std::to_string(getpid()) + ".jpg";
}

// The line with a capture's "out" pointed at the scratch file.
std::string confined(const std::string& line) {
  if (line.find("out") == std::string::npos) return line;
  auto req = db::parseRequest(db::toValidUtf8(line));
  if (!req || !req->contains("out")) return line;
  (*req)["out"] = gScratch;
  return req->dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gDesktop) setUp();
  // A fresh bridge state per input; the desktop carries on, as a real one would.
  db::Bridge bridge(*gPlatform);
  std::string input(reinterpret_cast<const char*>(data), size);
  int in[2];
  if (pipe(in) != 0) abort();
  size_t lines = 0;
  std::string fed;
  for (size_t start = 0; start <= input.size();) {
    size_t nl = input.find('\n', start);
    if (nl == std::string::npos) nl = input.size();
    std::string line = input.substr(start, nl - start);
    if (nl == input.size() && line.empty()) break;
    fed += confined(line) + "\n";
    ++lines;
    start = nl + 1;
  }
  if (fed.size() > 60000) return 0;  // stay within one pipe buffer
  if (write(in[1], fed.data(), fed.size()) != static_cast<ssize_t>(fed.size())) abort();
  close(in[1]);
  char* text = nullptr;
  size_t length = 0;
  FILE* replies = open_memstream(&text, &length);
  db::runRequestLoop(bridge, in[0], replies);
  close(in[0]);
  fclose(replies);
  size_t got = 0;
  for (size_t i = 0; i < length; ++i) got += text[i] == '\n';
  free(text);
  if (got != lines) {
    fprintf(stderr, "%zu lines but %zu replies\n", lines, got);
    abort();
  }
  if (bridge.bgTarget) abort();  // no background target outlives a request
  return 0;
}
