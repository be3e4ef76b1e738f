// Bad input through the bridge binary: every key of every command given
// values of the wrong type or out of range, non-finite coordinates, extreme
// limits, capture files in missing or unwritable folders. Every line must be
// answered, the process must stay alive and in bounded memory, and nothing
// may be written outside the folder the test names.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

const std::string kScene = std::string(DESKBRIDGE_SOURCE_DIR) + "/examples/notes.scene.json";

// A valid request of every command, in the terms of the example scene.
std::vector<json> baseRequests(const std::string& dir) {
  json front = {{"pid", 501}, {"windowId", 4711}};
  json ref = {{"pid", 501}, {"windowId", 4711}, {"path", {0, 0}}, {"role", "Button"}, {"label", "New note"},
              {"frame", {{"x", 110}, {"y", 114}, {"w", 90}, {"h", 28}}}};
  std::vector<json> r = {
      {{"cmd", "front"}, {"pid", 501}, {"windowId", 4711}},
      {{"cmd", "perms"}},
      {{"cmd", "requestPerms"}, {"kind", "screen"}},
      {{"cmd", "apps"}},
      {{"cmd", "activate"}, {"pid", 501}, {"windowId", 4711}},
      {{"cmd", "setFrame"}, {"pid", 501}, {"windowId", 4711}, {"x", 10}, {"y", 20}, {"w", 800}, {"h", 600}},
      {{"cmd", "elementAt"}, {"pid", 501}, {"x", 150}, {"y", 120}},
      {{"cmd", "tree"}, {"pid", 501}, {"windowId", 4711}, {"maxNodes", 50}, {"maxDepth", 10}, {"menus", true}, {"offscreen", false}},
      {{"cmd", "focused"}, {"pid", 501}},
      {{"cmd", "openMenu"}, {"pid", 501}, {"index", 1}},
      {{"cmd", "menuPath"}, {"pid", 501}, {"path", {"File", "Export"}}, {"press", false}},
      {{"cmd", "click"}, {"x", 150}, {"y", 120}, {"button", "left"}, {"count", 1}, {"mods", {"cmd"}}, {"holdMs", 10}, {"front", front}},
      {{"cmd", "click"}, {"x", 150}, {"y", 120}, {"background", true}, {"front", front}},
      {{"cmd", "hold"}, {"x", 150}, {"y", 120}, {"ms", 50}, {"button", "right"}, {"mods", {"shift"}}},
      {{"cmd", "stroke"}, {"points", {{0, 0}, {50, 50}, {100, 0}}}, {"button", "left"}, {"mods", json::array()}, {"ms", 200}, {"stopMs", 20}, {"maxMs", 1000}},
      {{"cmd", "drag"}, {"x", 1}, {"y", 2}, {"x2", 300}, {"y2", 400}, {"button", "middle"}, {"mods", json::array()}, {"ms", 100}},
      {{"cmd", "move"}, {"x", 10}, {"y", 10}},
      {{"cmd", "type"}, {"text", "hé!"}, {"mode", "keys"}, {"ms", 1}},
      {{"cmd", "key"}, {"code", 36}, {"mods", {"cmd"}}},
      {{"cmd", "scroll"}, {"dx", 1}, {"dy", -3}, {"x", 150}, {"y", 120}},
      {{"cmd", "ocr"}, {"path", dir + "/missing.png"}},
      {{"cmd", "capture"}, {"out", dir + "/out.jpg"}, {"region", {{"x", 0}, {"y", 0}, {"w", 200}, {"h", 100}}},
       {"windowId", 4711}, {"maxWidth", 320}, {"marks", {{{"x", 10}, {"y", 10}, {"w", 20}, {"h", 20}, {"label", "1"}}}}, {"ocr", false}},
  };
  for (const char* c : {"press", "setValue", "focusElement", "readValue"}) {
    json q = ref;
    q["cmd"] = c;
    q["value"] = "x";
    q["action"] = "AXPress";
    r.push_back(q);
  }
  return r;
}

// Values of every wrong type and every awkward number.
std::vector<json> badValues() {
  return {nullptr, true, false, "", "str", " 1", "1px", "nan", "inf", "-inf", "0x7fffffff", "1e999",
          json::array(), json::array({1, "a"}), json::object(), json{{"x", "y"}}, 0, -1, -2147483649.0,
          4294967296.0, 1e20, -1e20, 1e308, -1e308, 2.5, 9223372036854775807LL};
}

// The bound on the bridge's resident memory. Under AddressSanitizer freed
// blocks wait in a quarantine of up to 256 MB and every byte has shadow
// memory, so that build gets the room those take on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMaxRssKb = (300 * 9 / 8 + 256) * 1024;
#else
constexpr long kMaxRssKb = 300 * 1024;
#endif

struct Outcome {
  std::vector<std::string> lines;
  int status = -1;
  long maxRssKb = 0;
};

// Runs the binary in dir with the input; returns its reply lines and status.
Outcome runIn(const std::string& dir, const std::string& input) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]); close(in[1]); close(out[0]); close(out[1]);
    execl(DESKBRIDGE_SIM, DESKBRIDGE_SIM, kScene.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    for (size_t off = 0; off < input.size();) {
      ssize_t n = write(in[1], input.data() + off, input.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(in[1]);
  });
  std::string text;
  char buf[1 << 16];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  writer.join();
  close(out[0]);
  Outcome o;
  struct rusage ru {};
  wait4(pid, &o.status, 0, &ru);
  o.maxRssKb = ru.ru_maxrss;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    o.lines.push_back(text.substr(start, nl - start));
  return o;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/deskbridge-bad-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { [[maybe_unused]] int rc = system(("rm -rf " + dir).c_str()); }
  std::string dir;
};

TEST_F(BadInput, EveryKeyOfEveryCommandWithEveryWrongValueIsAnswered) {
  std::vector<std::string> lines;
  for (const json& base : baseRequests(dir)) {
    lines.push_back(base.dump());
    for (const auto& [key, _] : base.items()) {
      if (key == "cmd") continue;
      for (const json& v : badValues()) {
        json q = base;
        q[key] = v;
        if (key == "out" && v.is_string()) continue;  // a string "out" is a real path; see below
        lines.push_back(q.dump());
      }
    }
  }
  std::string input;
  for (size_t i = 0; i < lines.size(); ++i) {
    json q = json::parse(lines[i]);
    q["id"] = i;
    input += q.dump() + "\n";
  }
  Outcome o = runIn(dir, input);
  ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  ASSERT_EQ(o.lines.size(), lines.size());
  for (size_t i = 0; i < o.lines.size(); ++i) {
    json r = json::parse(o.lines[i], nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << o.lines[i];
    EXPECT_EQ(r["id"], i) << lines[i];
    if (r["ok"] == false) {
      EXPECT_TRUE(r["error"].is_string() && !r["error"].get<std::string>().empty());
    }
  }
  EXPECT_LT(o.maxRssKb, kMaxRssKb) << "resident memory grew to " << o.maxRssKb << " kB";
  for (const auto& f : filesIn(dir)) EXPECT_EQ(f, "out.jpg") << "wrote " << f;
}

TEST_F(BadInput, NonFiniteAndHugeCoordinatesToPointerCommands) {
  std::vector<json> reqs;
  for (json v : {json("nan"), json("inf"), json("-inf"), json(1e308), json(-1e308), json("1e999")}) {
    reqs.push_back({{"cmd", "click"}, {"x", v}, {"y", 10}});
    reqs.push_back({{"cmd", "hold"}, {"x", 10}, {"y", v}, {"ms", 10}});
    reqs.push_back({{"cmd", "drag"}, {"x", 1}, {"y", 1}, {"x2", v}, {"y2", v}, {"ms", 10}});
    reqs.push_back({{"cmd", "move"}, {"x", v}, {"y", v}});
    reqs.push_back({{"cmd", "scroll"}, {"dy", 1}, {"x", v}, {"y", 1}});
    reqs.push_back({{"cmd", "stroke"}, {"points", {{0, 0}, {v, v}, {5, 5}}}, {"ms", 100}});
    reqs.push_back({{"cmd", "elementAt"}, {"pid", 501}, {"x", v}, {"y", v}});
    reqs.push_back({{"cmd", "setFrame"}, {"pid", 501}, {"x", v}, {"y", 1}, {"w", 100}, {"h", 100}});
  }
  reqs.push_back({{"cmd", "stroke"}, {"points", {{0, 0}, {1e9, 1e9}}}, {"ms", 100}, {"maxMs", 9e18}});
  reqs.push_back({{"cmd", "hold"}, {"x", 1}, {"y", 1}, {"ms", 9e18}});
  reqs.push_back({{"cmd", "type"}, {"text", "ab"}, {"ms", 9e18}});
  reqs.push_back({{"cmd", "tree"}, {"pid", 501}, {"maxNodes", 9e18}, {"maxDepth", -9e18}});
  reqs.push_back({{"cmd", "tree"}, {"pid", 501}, {"maxNodes", 0}, {"maxDepth", 0}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/a.jpg"}, {"maxWidth", 0}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/b.jpg"}, {"maxWidth", 9e18}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/c.jpg"}, {"maxWidth", "nan"}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/no/such/dir/d.jpg"}});
  reqs.push_back({{"cmd", "capture"}, {"out", "/proc/e.jpg"}});
  std::string input;
  for (const auto& q : reqs) input += q.dump() + "\n";
  Outcome o = runIn(dir, input);
  ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
  ASSERT_EQ(o.lines.size(), reqs.size());
  EXPECT_LT(o.maxRssKb, kMaxRssKb);
  for (size_t i = 0; i < reqs.size(); ++i) {
    json r = json::parse(o.lines[i]);
    if (reqs[i]["out"].is_string() && reqs[i]["out"].get<std::string>().find("/no/") != std::string::npos) {
      EXPECT_EQ(r["ok"], false) << o.lines[i];
    }
  }
  for (const auto& f : filesIn(dir)) EXPECT_TRUE(f == "a.jpg" || f == "b.jpg" || f == "c.jpg") << "wrote " << f;
}

}  // namespace
