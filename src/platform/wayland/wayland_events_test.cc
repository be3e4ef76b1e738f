/*
 * Checks the two free functions that decide refusals and map buttons; neither needs a compositor,
 * since device availability is passed in as plain flags.
 */
#include "platform/wayland/wayland_events.h"

#include <gtest/gtest.h>

namespace db {
namespace {

TEST(WaylandEvents, WhatIsPostedAndWhatIsRefusedByTheDevicesGiven) {
  struct Case {
    int type;
    uint64_t flags;
    bool pointer, keyboard;
    const char* refusal;  // nullptr: posted
  };
  // Each row differs in what the event needs: keys need the keyboard alone, plain pointer events
  // the pointer alone, and pointer events with a modifier flag need both.
  const Case cases[] = {
      {kCGEventMouseMoved, 0, true, true, nullptr},
      {kCGEventScrollWheel, 0, true, false, nullptr},
      {kCGEventLeftMouseDown, kCGEventFlagMaskShift, true, true, nullptr},
      {kCGEventLeftMouseDown, kCGEventFlagMaskShift, true, false, kNoKeyboard},   // modifiers are held keys
      {kCGEventLeftMouseDown, kCGEventFlagMaskNumericPad, true, false, nullptr},  // not a held key
      {kCGEventKeyDown, 0, false, true, nullptr},
      {kCGEventKeyUp, 0, true, false, kNoKeyboard},
      {kCGEventFlagsChanged, 0, true, false, kNoKeyboard},
      {kCGEventMouseMoved, 0, false, true, kNoPointer},
  };
  for (const auto& c : cases) {
    Event e;
    e.type = c.type;
    e.flags = c.flags;
    auto why = waylandRefusal(e, c.pointer, c.keyboard);
    if (c.refusal)
      EXPECT_EQ(why, std::optional<std::string>(c.refusal)) << c.type;
    else
      EXPECT_EQ(why, std::nullopt) << c.type;
  }
}

TEST(WaylandEvents, ButtonsAsLinuxInputCodes) {
  EXPECT_EQ(linuxButton(kCGMouseButtonLeft), 0x110u);
  EXPECT_EQ(linuxButton(kCGMouseButtonRight), 0x111u);
  EXPECT_EQ(linuxButton(kCGMouseButtonCenter), 0x112u);
  // Button 3 is the first side button, with offset 3 - 3 = 0.
  EXPECT_EQ(linuxButton(3), 0x113u);
  // Here 31 - 3 = 28 is cut to 4, and 0x113 + 4 = 0x117.
  EXPECT_EQ(linuxButton(31), 0x117u);  // clamped to the last side button
}

}  // namespace
}  // namespace db
