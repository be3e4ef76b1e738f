// The event system: synthesised mouse and keyboard events and where they go.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace db {

// Event types.
enum EventType : int {
  kCGEventNull = 0,
  kCGEventLeftMouseDown = 1,
  kCGEventLeftMouseUp = 2,
  kCGEventRightMouseDown = 3,
  kCGEventRightMouseUp = 4,
  kCGEventMouseMoved = 5,
  kCGEventLeftMouseDragged = 6,
  kCGEventRightMouseDragged = 7,
  kCGEventKeyDown = 10,
  kCGEventKeyUp = 11,
  kCGEventFlagsChanged = 12,
  kCGEventScrollWheel = 22,
  kCGEventOtherMouseDown = 25,
  kCGEventOtherMouseUp = 26,
  kCGEventOtherMouseDragged = 27,
};

// Mouse buttons.
enum MouseButton : int { kCGMouseButtonLeft = 0, kCGMouseButtonRight = 1, kCGMouseButtonCenter = 2 };

// Event sources: the system-wide input state, a private state, or none.
enum class EventSource : int { None = 0, HIDSystemState = 1, Private = -1 };

// Integer fields set on events.
constexpr int kCGMouseEventClickState = 1;
constexpr int kCGMouseEventWindowUnderMousePointer = 91;
constexpr int kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent = 92;

// Modifier flag bits.
constexpr uint64_t kCGEventFlagMaskShift = 0x20000;
constexpr uint64_t kCGEventFlagMaskControl = 0x40000;
constexpr uint64_t kCGEventFlagMaskAlternate = 0x80000;
constexpr uint64_t kCGEventFlagMaskCommand = 0x100000;
constexpr uint64_t kCGEventFlagMaskNumericPad = 0x200000;
constexpr uint64_t kCGEventFlagMaskSecondaryFn = 0x800000;

// Scroll units.
constexpr int kCGScrollEventUnitPixel = 0;
constexpr int kCGScrollEventUnitLine = 1;

// One synthesised event, a plain value the logic fills and the backend delivers.
struct Event {
  int type = kCGEventNull;
  EventSource source = EventSource::None;
  Point location;      // global screen points
  uint64_t flags = 0;  // modifier flag bits
  int mouseButton = kCGMouseButtonLeft;
  std::map<int, int64_t> fields;  // integer fields by number (click state, window numbers)
  int keyCode = 0;                // virtual key code of keyboard events
  bool keyDown = false;           // keyboard events: down or up
  std::u16string unicode;         // text attached to a keyboard event (UTF-16)
  int scrollUnits = kCGScrollEventUnitPixel;
  int wheelCount = 0;  // number of wheels in use
  int32_t wheel1 = 0;  // vertical scroll amount
  int32_t wheel2 = 0;  // horizontal scroll amount
};

// The operations the logic calls on the event system.
class EventSystem {
 public:
  virtual ~EventSystem() = default;
  // The pointer's current location.
  virtual Point pointerLocation() = 0;
  // Posts into the system-wide input stream, as if from the hardware.
  virtual void post(const Event& e) = 0;
  // Posts to one process only, whatever is in front.
  virtual void postToPid(int32_t pid, const Event& e) = 0;
  // Hint before the key events of one typing request: the whole text they carry.
  virtual void prepareText(std::u16string_view text) { (void)text; }
  // Hint after the last key event of the typing request that prepareText announced.
  virtual void textDone() {}
  // Why this desktop cannot deliver events to one process at all; nullopt
  // when it can. Every background request is refused with it, nothing posted.
  virtual std::optional<std::string> perProcessDeliveryMissing() { return std::nullopt; }
  // Why this desktop cannot post the event into its input stream; nullopt
  // when it can. The request fails with it before the event is posted.
  virtual std::optional<std::string> cannotPost(const Event& e) {
    (void)e;
    return std::nullopt;
  }
  // Why key events posted to the process would not arrive (its toolkit drops
  // them); nullopt when they do.
  virtual std::optional<std::string> keysToPidDropped(int32_t pid) {
    (void)pid;
    return std::nullopt;
  }
};

}  // namespace db
