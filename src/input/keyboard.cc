// "type" and "key": key presses of a US keyboard, or bare Unicode text carried
// by keyboard events in chunks.
#include "input/keyboard.h"

#include <algorithm>
#include <set>

#include "core/failure.h"
#include "core/text.h"
#include "input/pacing.h"
#include "input/posting.h"
#include "input/us_keys.h"
#include "platform/value_text.h"

namespace db {

namespace {

constexpr int64_t kCharPressMs = 12;     // key down to key up of one typed character
constexpr int64_t kKeyPressMs = 30;      // key down to key up of "key", newline and tab
constexpr int64_t kShortestPauseMs = 2;  // after each character in "keys" mode
constexpr size_t kChunkUnits = 16;       // UTF-16 code units per "unicode" chunk
constexpr int64_t kChunkPauseMs = 12;    // after each "unicode" chunk
constexpr int kReturnKey = 36;
constexpr int kTabKey = 48;
constexpr int64_t kLargestKeyCode = 65535;

// Key down and key up of code with the flags and optional text, paced by pressMs.
void pressKey(Bridge& b, int code, uint64_t flags, const std::u16string& text, int64_t pressMs) {
  Event down = keyEvent(b, code, true);
  Event up = keyEvent(b, code, false);
  down.flags = up.flags = flags;
  down.unicode = up.unicode = text;
  post(b, down);
  waitMs(b, pressMs);
  post(b, up);
}

// True for the key codes of the numeric keypad.
bool isKeypad(int64_t code) {
  static const std::set<int64_t> notKeypad = {66, 70, 72, 73, 74, 77, 79, 80, 90};
  return code >= 65 && code <= 92 && !notKeypad.count(code);
}

// True for the first unit of a surrogate pair.
bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// The text in chunks of 16 UTF-16 code units, each posted at once as key 0.
// A chunk that would end between the two units of a surrogate pair, or
// between the CR and the LF of one line break, ends one unit earlier, so
// every chunk is well-formed text on its own and a CR LF stays one break.
void typeUnicode(Bridge& b, const std::string& text) {
  std::u16string units = toUtf16(text);
  for (size_t i = 0; i < units.size();) {
    size_t n = std::min(kChunkUnits, units.size() - i);
    if (n == kChunkUnits && i + n < units.size() &&
        (isHighSurrogate(units[i + n - 1]) || (units[i + n - 1] == u'\r' && units[i + n] == u'\n')))
      --n;
    pressKey(b, 0, 0, units.substr(i, n), 0);
    waitMs(b, kChunkPauseMs);
    i += n;
  }
}

// The text one user-perceived character at a time, as US keyboard presses.
void typeKeys(Bridge& b, const std::string& text, int64_t ms) {
  int64_t pause = ms > kShortestPauseMs ? capDuration(ms) : kShortestPauseMs;
  for (const std::string& c : graphemes(text)) {
    if (c == "\n")
      pressKey(b, kReturnKey, 0, u"", kKeyPressMs);
    else if (c == "\t")
      pressKey(b, kTabKey, 0, u"", kKeyPressMs);
    else
      postChar(b, c);
    waitMs(b, pause);
  }
}

// Announces a typing request's text to the event system for its whole life,
// so a backend can ready all its characters at once and tidy up after them.
class TextHint {
 public:
  TextHint(Bridge& b, const std::string& text) : events_(b.platform.events) { events_.prepareText(toUtf16(text)); }
  ~TextHint() { events_.textDone(); }
  TextHint(const TextHint&) = delete;
  TextHint& operator=(const TextHint&) = delete;

 private:
  EventSystem& events_;
};

}  // namespace

void postChar(Bridge& b, const std::string& character) {
  auto it = usKeys.find(character);
  int code = it == usKeys.end() ? 0 : it->second.code;
  uint64_t flags = it != usKeys.end() && it->second.shift ? kCGEventFlagMaskShift : 0;
  pressKey(b, code, flags, toUtf16(character), kCharPressMs);
}

json typeText(Bridge& b, const std::string& text, const std::string& mode, int64_t ms) {
  TextHint hint(b, text);
  if (mode == "unicode")
    typeUnicode(b, text);
  else
    typeKeys(b, text, ms);
  return json{{"ok", true}, {"typed", graphemeCount(text)}, {"mode", mode}};
}

json key(Bridge& b, int64_t code, const std::vector<std::string>& mods) {
  if (code < 0 || code > kLargestKeyCode) throw Failure("code out of range");
  uint64_t m = modFlags(mods);
  if (isKeypad(code)) m |= kCGEventFlagMaskNumericPad;
  pressKey(b, static_cast<int>(code), m, u"", kKeyPressMs);
  return json{{"ok", true}};
}

}  // namespace db
