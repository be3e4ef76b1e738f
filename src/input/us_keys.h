// The US (ANSI) keyboard map: which virtual key, with or without shift, types
// each printable ASCII character.
#pragma once

#include <map>
#include <string>

namespace db {

// A key that types one character.
struct UsKey {
  int code;
  bool shift;
  bool operator==(const UsKey&) const = default;
};

// Character (UTF-8) to key: the 95 printable ASCII characters, space included.
extern const std::map<std::string, UsKey> usKeys;

}  // namespace db
