#include "input/keyboard.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "input/event_log_test.h"
#include "input/us_keys.h"
#include "platform/value_text.h"

namespace db {
namespace {

using namespace testlog;
using sim::SimBridge;

json req(const char* text) { return json::parse(text); }

TEST(UsKeys, CoversPrintableAsciiOnly) {
  EXPECT_EQ(usKeys.size(), 95u);
  for (char c = 0x20; c < 0x7f; ++c) EXPECT_TRUE(usKeys.count(std::string(1, c))) << c;
  struct Case {
    const char* c;
    UsKey key;
  };
  const Case cases[] = {{"a", {0, false}}, {"A", {0, true}},   {" ", {49, false}}, {"`", {50, false}},
                        {"~", {50, true}}, {"\"", {39, true}}, {"|", {42, true}},  {"?", {44, true}},
                        {")", {29, true}}, {"Z", {6, true}}};
  for (const auto& c : cases) EXPECT_EQ(usKeys.at(c.c), c.key) << c.c;
}

TEST(Type, KeysModeShiftAndPacing) {
  SimBridge s("{}");
  EXPECT_EQ(s.run(req(R"({"cmd":"type","text":"Ab!"})")),
            (json{{"id", nullptr}, {"ok", true}, {"typed", 3}, {"mode", "keys"}}));
  EXPECT_EQ(logOf(s), json::array({keyEv(0, true, 0, 0x20000, "A"), keyEv(12, false, 0, 0x20000, "A"),
                                   keyEv(20, true, 11, 0, "b"), keyEv(32, false, 11, 0, "b"),
                                   keyEv(40, true, 18, 0x20000, "!"), keyEv(52, false, 18, 0x20000, "!")}));
  EXPECT_EQ(elapsed(s), 60);
  EXPECT_EQ(s.sim().events[0].event.source, EventSource::HIDSystemState);
}

// Characters without a key go with key 0 and their text; a CR LF pair is one
// character and not a newline; newline and tab are pressed as keys.
TEST(Type, CharactersOutsideTheMapAndLineBreaks) {
  SimBridge s("{}");
  EXPECT_EQ(s.run(req(R"({"cmd":"type","text":"é\r\n\n\t","ms":0})"))["typed"], 4);
  EXPECT_EQ(logOf(s),
            json::array({keyEv(0, true, 0, 0, "é"), keyEv(12, false, 0, 0, "é"), keyEv(14, true, 0, 0, "\r\n"),
                         keyEv(26, false, 0, 0, "\r\n"), keyEv(28, true, 36, 0), keyEv(58, false, 36, 0),
                         keyEv(60, true, 48, 0), keyEv(90, false, 48, 0)}));
  EXPECT_EQ(elapsed(s), 92);
}

TEST(Type, UnicodeModeChunksOf16Units) {
  SimBridge s("{}");
  std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 units
  json reply = s.run({{"cmd", "type"}, {"text", text}, {"mode", "unicode"}, {"ms", 500}});
  EXPECT_EQ(reply, (json{{"id", nullptr}, {"ok", true}, {"typed", 40}, {"mode", "unicode"}}));
  EXPECT_EQ(logOf(s),
            json::array({keyEv(0, true, 0, 0, text.substr(0, 16)), keyEv(0, false, 0, 0, text.substr(0, 16)),
                         keyEv(12, true, 0, 0, text.substr(16, 16)), keyEv(12, false, 0, 0, text.substr(16, 16)),
                         keyEv(24, true, 0, 0, text.substr(32)), keyEv(24, false, 0, 0, text.substr(32))}));
  EXPECT_EQ(elapsed(s), 36);
}

// Chunks are cut without regard to characters, except that a surrogate pair
// and a CR LF are never split: each chunk must be well-formed text on its
// own, and a CR LF cut in two would type two line breaks.
TEST(Type, UnicodeChunksKeepSurrogatePairsWhole) {
  std::string emoji;
  for (int i = 0; i < 20; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600, two units each
  struct Case {
    std::string text;
    int typed;
    std::vector<size_t> sizes;
  };
  // A CR LF line break counts as one character and is never split either.
  const Case cases[] = {{emoji, 20, {16, 16, 8}},
                        {"a" + emoji, 21, {15, 16, 10}},
                        {"0123456789abcde\r\nline two", 24, {15, 10}},
                        {"0123456789abcd\r\nline two", 23, {16, 8}}};
  for (const auto& c : cases) {
    SimBridge s("{}");
    EXPECT_EQ(s.run({{"cmd", "type"}, {"text", c.text}, {"mode", "unicode"}})["typed"], c.typed);
    std::vector<size_t> sizes;
    std::u16string all;
    for (const auto& p : s.sim().events)
      if (p.event.keyDown) {
        sizes.push_back(p.event.unicode.size());
        all += p.event.unicode;
      }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(toUtf8(all), c.text);
  }
}

TEST(Type, OtherModesTypeKeysAndEchoTheMode) {
  SimBridge s("{}");
  EXPECT_EQ(s.run(req(R"({"cmd":"type","text":"","mode":"Unicode"})")),
            (json{{"id", nullptr}, {"ok", true}, {"typed", 0}, {"mode", "Unicode"}}));
  EXPECT_TRUE(s.sim().events.empty());
  s.run(req(R"({"cmd":"type","text":"xy","mode":"fast"})"));
  EXPECT_EQ(s.sim().events.size(), 4u);
  EXPECT_EQ(s.sim().events[0].event.keyCode, 7);
}

TEST(Type, HugePauseIsCapped) {
  SimBridge s("{}");
  s.run(req(R"({"cmd":"type","text":"ab","ms":1e12})"));
  EXPECT_EQ(logOf(s)[2]["t"], 12 + 60000);
}

// Forwards events to the simulated desktop and notes them and the typing
// hints in one list, in the order they came.
struct HintLog : EventSystem {
  explicit HintLog(EventSystem& to) : to(to) {}
  Point pointerLocation() override { return to.pointerLocation(); }
  void post(const Event& e) override {
    note(e);
    to.post(e);
  }
  void postToPid(int32_t pid, const Event& e) override {
    note(e);
    to.postToPid(pid, e);
  }
  void prepareText(std::u16string_view text) override { log.push_back("prepare " + toUtf8(std::u16string(text))); }
  void textDone() override { log.push_back("done"); }
  void note(const Event& e) { log.push_back(std::to_string(e.type) + " " + toUtf8(e.unicode)); }
  EventSystem& to;
  std::vector<std::string> log;
};

// A bridge over the simulated desktop whose events pass through a HintLog.
struct Hinted {
  SimBridge s{"{}"};
  HintLog hints{s.sim()};
  Platform p{s.platform.ax,    s.platform.windows, hints,          s.platform.workspace,
             s.platform.clock, s.platform.capture, s.platform.text};
  Bridge b{p};
};

// The whole text is announced once before the first key event and the end
// once after the last, in both modes and on both routes.
TEST(Type, AnnouncesTheWholeTextAroundItsKeyEvents) {
  struct Case {
    const char* mode;
    bool background;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"keys",
       false,
       {"prepare \u00e9\n\U0001F600", "10 \u00e9", "11 \u00e9", "10 ", "11 ", "10 \U0001F600", "11 \U0001F600",
        "done"}},
      {"keys",
       true,
       {"prepare \u00e9\n\U0001F600", "10 \u00e9", "11 \u00e9", "10 ", "11 ", "10 \U0001F600", "11 \U0001F600",
        "done"}},
      {"unicode", false, {"prepare \u00e9\n\U0001F600", "10 \u00e9\n\U0001F600", "11 \u00e9\n\U0001F600", "done"}},
  };
  for (const auto& c : cases) {
    Hinted h;
    if (c.background) h.b.bgTarget = BgTarget{501, {}, {}};
    EXPECT_EQ(typeText(h.b, "\u00e9\n\U0001F600", c.mode, 0)["typed"], 3);
    EXPECT_EQ(h.hints.log, c.log) << c.mode << c.background;
    EXPECT_EQ(h.s.sim().events.size(), c.log.size() - 2);
  }
  Hinted h;
  key(h.b, 36, {});
  EXPECT_EQ(h.hints.log, (std::vector<std::string>{"10 ", "11 "}));  // "key" types no text
}

TEST(Key, ModifiersAndNumericPad) {
  struct Case {
    int code;
    const char* mods;
    uint64_t flags;
  };
  const Case cases[] = {{36, R"(["cmd"])", 0x100000},
                        {83, "[]", 0x200000},
                        {72, "[]", 0},
                        {65, R"(["shift"])", 0x220000},
                        {92, "[]", 0x200000},
                        {66, "[]", 0},
                        {64, "[]", 0},
                        {93, "[]", 0},
                        {65535, "[]", 0},
                        {0, R"(["bogus"])", 0}};
  for (const auto& c : cases) {
    SimBridge s(R"({"pointer":[3,4]})");
    EXPECT_EQ(s.run({{"cmd", "key"}, {"code", c.code}, {"mods", json::parse(c.mods)}}),
              (json{{"id", nullptr}, {"ok", true}}));
    EXPECT_EQ(logOf(s),
              json::array({keyEv(0, true, c.code, c.flags, "", 3, 4), keyEv(30, false, c.code, c.flags, "", 3, 4)}))
        << c.code;
  }
}

TEST(Key, CodesOutsideSixteenBitsAreRefused) {
  SimBridge s("{}");
  for (json code : {json(-1), json(65536), json(1e12)})
    EXPECT_EQ(s.run({{"cmd", "key"}, {"code", code}})["error"], "code out of range") << code;
  EXPECT_TRUE(s.sim().events.empty());
}

}  // namespace
}  // namespace db
