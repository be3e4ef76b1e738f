#include "platform/wayland/wayland_events.h"

#include <gtest/gtest.h>

namespace db {
namespace {

TEST(WaylandEvents, WhatThePointerPostsAndWhatIsRefused) {
  struct Case {
    int type;
    uint64_t flags;
    bool pointer;
    const char* refusal;  // nullptr: posted
  };
  const Case cases[] = {
      {kCGEventMouseMoved, 0, true, nullptr},
      {kCGEventLeftMouseDown, 0, true, nullptr},
      {kCGEventScrollWheel, 0, true, nullptr},
      {kCGEventLeftMouseDown, kCGEventFlagMaskShift, true, kNoKeyboard},
      {kCGEventLeftMouseDown, kCGEventFlagMaskNumericPad, true, nullptr},  // not a held key
      {kCGEventKeyDown, 0, true, kNoKeyboard},
      {kCGEventKeyUp, 0, true, kNoKeyboard},
      {kCGEventFlagsChanged, 0, true, kNoKeyboard},
      {kCGEventMouseMoved, 0, false, kNoPointer},
      {kCGEventKeyDown, 0, false, kNoKeyboard},
  };
  for (const auto& c : cases) {
    Event e;
    e.type = c.type;
    e.flags = c.flags;
    auto why = waylandRefusal(e, c.pointer);
    if (c.refusal) EXPECT_EQ(why, std::optional<std::string>(c.refusal)) << c.type;
    else EXPECT_EQ(why, std::nullopt) << c.type;
  }
}

TEST(WaylandEvents, ButtonsAsLinuxInputCodes) {
  EXPECT_EQ(linuxButton(kCGMouseButtonLeft), 0x110u);
  EXPECT_EQ(linuxButton(kCGMouseButtonRight), 0x111u);
  EXPECT_EQ(linuxButton(kCGMouseButtonCenter), 0x112u);
  EXPECT_EQ(linuxButton(3), 0x113u);
  EXPECT_EQ(linuxButton(31), 0x117u);  // clamped to the last side button
}

}  // namespace
}  // namespace db
