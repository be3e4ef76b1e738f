#include "server/request_loop.h"

#include <unistd.h>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// The loop's output, one entry per write that reached the stream, each with
// the virtual time at which it was written.
struct Writes {
  SimBridge* s = nullptr;
  std::vector<std::pair<double, std::string>> chunks;
};

ssize_t recordWrite(void* cookie, const char* data, size_t size) {
  auto* w = static_cast<Writes*>(cookie);
  w->chunks.emplace_back(std::round(w->s->sim().elapsedMs()), std::string(data, size));
  return static_cast<ssize_t>(size);
}

// Runs the loop over `input` given at once, as a pipe holds it; onIdle sees
// what was written whenever the loop would wait for input.
Writes runLoop(SimBridge& s, const std::string& input, std::function<void(const Writes&)> onIdle = {}) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  Writes w{&s, {}};
  if (onIdle) s.sim().onIdle = [&] { onIdle(w); };
  cookie_io_functions_t io{nullptr, recordWrite, nullptr, nullptr};
  FILE* out = fopencookie(&w, "w", io);
  setvbuf(out, nullptr, _IOFBF, 1 << 16);  // as stdout is set up
  runRequestLoop(s.bridge, fds[0], out);
  fclose(out);
  close(fds[0]);
  return w;
}

TEST(RequestLoop, RepliesToRequestsAlreadyReadGoOutTogether) {
  SimBridge s("{}");
  auto w = runLoop(s, "{\"id\":1,\"cmd\":\"ping\"}\n[]\n{\"id\":2,\"cmd\":\"nope\"}\n{\"id\":3,\"cmd\":\"ping\"}\n");
  ASSERT_EQ(w.chunks.size(), 1u);
  EXPECT_EQ(w.chunks[0].second,
            "{\"background\":true,\"id\":1,\"ok\":true,\"pong\":true}\n{\"error\":\"bad request\",\"ok\":false}\n"
            "{\"error\":\"unknown command "
            "nope\",\"id\":2,\"ok\":false}\n{\"background\":true,\"id\":3,\"ok\":true,\"pong\":true}\n");
}

TEST(RequestLoop, TheDesktopHearsOfAWaitOnlyOnceEveryReplyIsOut) {
  SimBridge s("{}");
  // Lines read together, one of them taking time: one wait, after the last
  // reply went out.
  std::vector<size_t> writtenAtIdle;
  auto w = runLoop(
      s, "{\"id\":1,\"cmd\":\"ping\"}\n{\"id\":2,\"cmd\":\"click\",\"x\":1,\"y\":2}\n{\"id\":3,\"cmd\":\"ping\"}\n",
      [&](const Writes& sofar) { writtenAtIdle.push_back(sofar.chunks.size()); });
  ASSERT_EQ(w.chunks.size(), 2u);
  EXPECT_EQ(writtenAtIdle, std::vector<size_t>{2});
}

TEST(RequestLoop, RepliesAreWrittenBeforeARequestThatTakesTime) {
  SimBridge s("{}");
  auto w = runLoop(s,
                   "{\"id\":1,\"cmd\":\"ping\"}\n{\"id\":2,\"cmd\":\"click\",\"x\":1,\"y\":2}\n"
                   "{\"id\":3,\"cmd\":\"ping\"}\n");
  ASSERT_EQ(w.chunks.size(), 2u);
  EXPECT_EQ(w.chunks[0],
            (std::pair<double, std::string>{0, "{\"background\":true,\"id\":1,\"ok\":true,\"pong\":true}\n"}));
  EXPECT_EQ(w.chunks[1],
            (std::pair<double, std::string>{
                130, "{\"id\":2,\"ok\":true}\n{\"background\":true,\"id\":3,\"ok\":true,\"pong\":true}\n"}));
}

}  // namespace
}  // namespace db
