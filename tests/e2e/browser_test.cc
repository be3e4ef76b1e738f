// The bridge against web browsers (Chromium and Firefox ESR) showing a local
// form page the test writes, each started with a fresh profile. The oracle
// is the page itself: its script writes what happened into the page's title,
// which the browser gives its X window (read with xprop).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "e2e_support.h"

namespace {

using e2e::App;
using e2e::json;
using e2e::node;
using e2e::ref;
using e2e::sh;

const std::string kSecret = "hunter2secret";

// The test page: a form whose script writes what was done into the title.
std::string pageHtml() {
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Form page</title></head>
<body>
<h1>Test form</h1>
<label for="name">Your name</label> <input id="name" type="text">
<label for="pw">Password</label> <input id="pw" type="password" value=")" +
         kSecret + R"(">
<button onclick="let n=document.getElementById('name').value; document.getElementById('out').textContent='Clicked '+n; document.title='Clicked '+n">Submit</button>
<p id="out">Not clicked</p>
<label for="sel">Colour</label>
<select id="sel" onchange="document.title='Chose '+this.value"><option>Red</option><option>Green</option></select>
<label for="ta">Notes</label> <textarea id="ta"></textarea>
<div contenteditable="true" aria-label="Editable area">Edit me</div>
<label><input type="radio" name="r" onchange="document.title='Radio a'">Alpha</label>
<label><input type="radio" name="r" onchange="document.title='Radio b'">Beta</label>
<table><tbody id="rows"></tbody></table>
<script>
for (let i = 1; i <= 200; i++) {
  const tr = document.createElement('tr');
  tr.innerHTML = '<td>Row ' + i + '</td><td><a href="#r' + i + '" onclick="document.title=\'Link ' + i +
      '\'">Link ' + i + '</a></td><td><input type="checkbox" aria-label="Check ' + i +
      '" onchange="document.title=\'Check ' + i + ' \'+this.checked"></td>';
  document.getElementById('rows').appendChild(tr);
}
</script>
</body></html>
)";
}

// A table of 10,000 rows, each with a link and a check box; only the first
// few dozen rows show.
std::string bigTableHtml() {
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Big table</title></head>
<body><table><tbody id="rows"></tbody></table>
<script>
const rows = document.getElementById('rows');
for (let i = 1; i <= 10000; i++) {
  const tr = document.createElement('tr');
  tr.innerHTML = '<td>Row ' + i + '</td><td><a href="#r' + i + '">Link ' + i + '</a></td>' +
      '<td><input type="checkbox" aria-label="Check ' + i + '" onchange="document.title=\'Check ' + i +
      ' \'+this.checked"></td>';
  rows.appendChild(tr);
}
</script>
</body></html>
)";
}

struct Browser {
  std::string name;     // for test names
  std::string program;  // the name "apps" gives it
  // The command line that starts it on a page with a fresh profile in dir.
  std::function<std::string(const std::string& dir, const std::string& url)> command;
};

void PrintTo(const Browser& b, std::ostream* os) { *os << b.name; }

std::vector<Browser> browsers() {
  return {
      {"Chromium", "chromium",
       [](const std::string& dir, const std::string& url) {
         return "chromium --no-sandbox --no-first-run --disable-gpu --disable-background-networking "
                "--disable-component-update --disable-sync --user-data-dir=" +
                dir + " " + url;
       }},
      {"Firefox", "firefox-esr",
       [](const std::string& dir, const std::string& url) {
         // No first-run pages, telemetry or updates in the fresh profile.
         std::ofstream(dir + "/user.js") << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                            "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                            "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                                            "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                                            "user_pref(\"app.update.auto\", false);\n";
         return "firefox-esr --no-remote --profile " + dir + " " + url;
       }},
  };
}

// A fresh directory under the desktop's, holding the page and the profile.
struct Scratch {
  std::string dir;
  explicit Scratch(const std::string& page = pageHtml()) {
    dir = sh("mktemp -d " + e2e::desktopDir() + "/browser-XXXXXX");
    std::ofstream(dir + "/page.html") << page;
    sh("mkdir -p " + dir + "/profile");
  }
  ~Scratch() { sh("rm -rf " + dir); }
  std::string url() const { return "file://" + dir + "/page.html"; }
};

// The X window's title, as the window manager shows it.
std::string title(unsigned long window) {
  return sh("xprop -id " + std::to_string(window) + " _NET_WM_NAME | sed -n 's/.*= \"\\(.*\\)\"$/\\1/p'");
}

// The peak resident memory of a process in kB (VmHWM), 0 when unknown.
long peakRssKb(pid_t pid) {
  std::string status = e2e::readFile("/proc/" + std::to_string(pid) + "/status");
  auto at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

// True while the process runs and is no zombie.
bool alive(pid_t pid) { return e2e::shStatus("ps -o stat= -p " + std::to_string(pid) + " | grep -qv Z") == 0; }

// True when a crash reporter runs for a profile under dir.
bool crashReported(const std::string& dir) {
  return e2e::shStatus("pgrep -f '[c]rashreporter.*" + dir + "' >/dev/null") == 0;
}

class Browsers : public ::testing::TestWithParam<Browser> {};

// Every read command, right after start and again later: the browser stays
// alive, no crash reporter comes up, the first tree already shows the page,
// names are those users see, and the password never shows.
TEST_P(Browsers, ReadCommandsShowThePageAndLeaveTheBrowserRunning) {
  E2E_REQUIRE_DESKTOP();
  const Browser& b = GetParam();
  Scratch s;
  App app(b.command(s.dir + "/profile", s.url()));
  e2e::Bridge bridge;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "right after start" : "later");
    json apps = bridge.run({{"cmd", "apps"}});
    ASSERT_EQ(apps["ok"], true) << apps.dump();
    json mine;
    for (auto& a : apps["apps"])
      if (a["pid"] == app.pid) mine = a;
    ASSERT_FALSE(mine.is_null()) << apps.dump();
    EXPECT_EQ(mine["name"], b.program);

    json t = bridge.run({{"cmd", "tree"}, {"pid", app.pid}, {"maxNodes", 1500}});
    ASSERT_EQ(t["ok"], true) << t.dump();
    EXPECT_EQ(t["windowId"], app.window());
    EXPECT_FALSE(t["title"].get<std::string>().empty());
    EXPECT_FALSE(node(t, "Button", "Submit").is_null()) << "the page is missing from the first tree";
    json name = node(t, "TextField", "Your name");
    ASSERT_FALSE(name.is_null()) << t.dump();

    json focused = bridge.run({{"cmd", "focused"}, {"pid", app.pid}});
    EXPECT_EQ(focused["ok"], true) << focused.dump();
    json f = name["frame"];
    json at = bridge.run({{"cmd", "elementAt"},
                          {"pid", app.pid},
                          {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                          {"y", f["y"].get<double>() + f["h"].get<double>() / 2}});
    EXPECT_EQ(at["ok"], true) << at.dump();
    json read = bridge.run(ref(app.pid, t, name, "readValue"));
    EXPECT_EQ(read["ok"], true) << read.dump();
    json shot = bridge.run({{"cmd", "capture"}, {"out", s.dir + "/window.jpg"}, {"windowId", app.window()}});
    EXPECT_EQ(shot["ok"], true) << shot.dump();

    for (const json* reply : {&apps, &t, &focused, &at, &read, &shot})
      EXPECT_EQ(reply->dump().find(kSecret), std::string::npos) << reply->dump();
    if (round == 0) std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(alive(app.pid));
  EXPECT_FALSE(crashReported(s.dir));
  EXPECT_TRUE(bridge.stderrText().empty());
}

// press, focusElement + type, readValue and setValue on the page's controls,
// each checked by what the page's script did.
TEST_P(Browsers, ElementCommandsActOnThePage) {
  E2E_REQUIRE_DESKTOP();
  const Browser& b = GetParam();
  Scratch s;
  App app(b.command(s.dir + "/profile", s.url()));
  e2e::Bridge bridge;
  json t = bridge.run({{"cmd", "tree"}, {"pid", app.pid}, {"maxNodes", 1500}});
  ASSERT_EQ(t["ok"], true) << t.dump();
  auto find = [&](const std::string& role, const std::string& label) {
    json n = node(t, role, label);
    EXPECT_FALSE(n.is_null()) << role << " " << label << " missing from " << t.dump();
    return n;
  };
  auto titleBecomes = [&](const std::string& prefix) {
    return e2e::waitUntil(5, [&] { return title(app.window()).rfind(prefix, 0) == 0; });
  };

  // Typing into the focused field, then the button reads it.
  json name = find("TextField", "Your name");
  ASSERT_EQ(bridge.run(ref(app.pid, t, name, "focusElement"))["ok"], true);
  json typed = bridge.run({{"cmd", "type"}, {"text", "Ad\u00e9"}});
  ASSERT_EQ(typed["ok"], true) << typed.dump();
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return bridge.run(ref(app.pid, t, name, "readValue"))["value"] == "Ad\u00e9"; }));
  json pressed = bridge.run(ref(app.pid, t, find("Button", "Submit"), "press"));
  EXPECT_EQ(pressed["ok"], true) << pressed.dump();
  EXPECT_TRUE(titleBecomes("Clicked Ad\u00e9")) << title(app.window());

  // A check box, a link and a radio button.
  json check = find("CheckBox", "Check 1");
  EXPECT_EQ(bridge.run(ref(app.pid, t, check, "press"))["ok"], true);
  EXPECT_TRUE(titleBecomes("Check 1 true")) << title(app.window());
  EXPECT_EQ(bridge.run(ref(app.pid, t, check, "readValue"))["value"], "1");
  EXPECT_EQ(bridge.run(ref(app.pid, t, find("Link", "Link 2"), "press"))["ok"], true);
  EXPECT_TRUE(titleBecomes("Link 2")) << title(app.window());
  EXPECT_EQ(bridge.run(ref(app.pid, t, find("RadioButton", "Beta"), "press"))["ok"], true);
  EXPECT_TRUE(titleBecomes("Radio b")) << title(app.window());

  // The options of the closed select are listed. Pressing one chooses it,
  // or is refused when the browser does not choose it (Firefox's "select"
  // does nothing while the list is closed): never ok with nothing chosen.
  json green = find("MenuItem", "Green");
  EXPECT_FALSE(find("MenuItem", "Red").is_null());
  json chose = bridge.run(ref(app.pid, t, green, "press"));
  if (chose["ok"] == true) {
    EXPECT_TRUE(titleBecomes("Chose Green")) << title(app.window());
  } else {
    EXPECT_NE(title(app.window()), "Chose Green") << chose.dump();
  }
  if (b.name == "Chromium") {
    EXPECT_EQ(chose["ok"], true) << chose.dump();
  }

  // setValue either takes the text or refuses and leaves the field as it was.
  json notes = find("TextField", "Notes");
  json setReq = ref(app.pid, t, notes, "setValue");
  setReq["value"] = "Some notes";
  json set = bridge.run(setReq);
  json after = bridge.run(ref(app.pid, t, notes, "readValue"));
  if (set["ok"] == true)
    EXPECT_EQ(after["value"], "Some notes") << after.dump();
  else
    EXPECT_EQ(after["value"], "") << set.dump() << after.dump();

  // The password field's value never shows.
  json pw = find("TextField", "Password");
  json secret = bridge.run(ref(app.pid, t, pw, "readValue"));
  EXPECT_EQ(secret["ok"], true) << secret.dump();
  EXPECT_EQ(secret.dump().find(kSecret), std::string::npos);
  EXPECT_TRUE(alive(app.pid));
  EXPECT_FALSE(crashReported(s.dir));
}

// A table of 10,000 rows in a freshly started browser: a tree taken while
// the browser still builds the page says so ("partial"); once built, "tree"
// lists the rows that show, not those scrolled out of view, says it left
// rows out ("truncated"), stays within its node budget, the bridge stays
// small, and a reference into the table is found again and acts on the
// right row.
TEST_P(Browsers, HugeTableStaysBoundedAndItsRefsHold) {
  E2E_REQUIRE_DESKTOP();
  const Browser& b = GetParam();
  Scratch s(bigTableHtml());
  App app(b.command(s.dir + "/profile", s.url()));
  e2e::Bridge bridge;
  json t;
  double ms = 0;
  int trees = 0;
  bool built = e2e::waitUntil(60, [&] {
    auto t0 = std::chrono::steady_clock::now();
    t = bridge.run({{"cmd", "tree"}, {"pid", app.pid}, {"maxNodes", 1500}});
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++trees;
    if (t["ok"] != true) return false;
    bool listed = !node(t, "CheckBox", "Check 1").is_null();
    // Without the page the tree must not pass for complete.
    if (!listed) {
      EXPECT_EQ(t["partial"], true) << "tree " << trees << ": " << t.dump();
    }
    return listed;
  });
  ASSERT_TRUE(built) << t.dump();
  std::printf("%s: tree %d of the 10,000-row table %.0f ms, %zu records, bridge peak RSS %ld kB\n", b.name.c_str(),
              trees, ms, t["nodes"].size(), peakRssKb(bridge.pid()));
  EXPECT_EQ(t["partial"], false);
  EXPECT_EQ(t["truncated"], true);
  EXPECT_TRUE(node(t, "CheckBox", "Check 9000").is_null());

  json small = bridge.run({{"cmd", "tree"}, {"pid", app.pid}, {"maxNodes", 30}});
  ASSERT_EQ(small["ok"], true) << small.dump();
  EXPECT_EQ(small["truncated"], true);
  EXPECT_LE(small["nodes"].size(), 30u);

  // The last check box listed, found again by its reference.
  json last;
  for (auto& n : t["nodes"])
    if (n["role"] == "CheckBox") last = n;
  ASSERT_FALSE(last.is_null()) << t.dump();
  json read = bridge.run(ref(app.pid, t, last, "readValue"));
  EXPECT_EQ(read["ok"], true) << read.dump();
  EXPECT_EQ(read["value"], "0") << read.dump();
  EXPECT_EQ(bridge.run(ref(app.pid, t, last, "press"))["ok"], true);
  std::string label = last["label"];
  // The page's title, which the browser shows in its window's with its own name after it.
  EXPECT_TRUE(e2e::waitUntil(5, [&] { return title(app.window()).rfind(label + " true", 0) == 0; }))
      << title(app.window());
  EXPECT_LE(peakRssKb(bridge.pid()), 150 * 1024);
  EXPECT_TRUE(alive(app.pid));
}

INSTANTIATE_TEST_SUITE_P(, Browsers, ::testing::ValuesIn(browsers()),
                         [](const ::testing::TestParamInfo<Browser>& p) { return p.param.name; });

}  // namespace
