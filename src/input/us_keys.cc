/*
 * Builds the character map once, during static initialization, from two tables. Unshifted
 * characters go in first, capitals are derived from the letters among them, and the other shifted
 * characters borrow the code of their base key. That makes 48 + 26 + 21 = 95 entries.
 */
#include "input/us_keys.h"

#include <utility>
#include <vector>

namespace db {

namespace {

// Character and key code of every unshifted key of a US keyboard.
const std::vector<std::pair<char, int>> kBaseKeys = {
    {'a', 0},   {'s', 1},  {'d', 2},  {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},  {'x', 7},   {'c', 8},  {'v', 9},
    {'b', 11},  {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16}, {'t', 17}, {'1', 18},  {'2', 19}, {'3', 20},
    {'4', 21},  {'6', 22}, {'5', 23}, {'=', 24}, {'9', 25}, {'7', 26}, {'-', 27}, {'8', 28},  {'0', 29}, {']', 30},
    {'o', 31},  {'u', 32}, {'[', 33}, {'i', 34}, {'p', 35}, {'l', 37}, {'j', 38}, {'\'', 39}, {'k', 40}, {';', 41},
    {'\\', 42}, {',', 43}, {'/', 44}, {'n', 45}, {'m', 46}, {'.', 47}, {' ', 49}, {'`', 50},
};

// A character typed with shift and the unshifted character on the same key.
const std::vector<std::pair<char, char>> kShiftedKeys = {
    {'!', '1'},  {'@', '2'}, {'#', '3'},  {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'},  {'(', '9'}, {')', '0'},  {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
    {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
};

std::map<std::string, UsKey> buildUsKeys() {
  std::map<std::string, UsKey> keys;
  for (auto [c, code] : kBaseKeys) keys[std::string(1, c)] = {code, false};
  for (auto [c, code] : kBaseKeys)
    if (c >= 'a' && c <= 'z') keys[std::string(1, static_cast<char>(c - 'a' + 'A'))] = {code, true};
  // Needs the base keys already in the map: '!' finds '1' and becomes code 18 with shift. A
  // character whose base is absent is left out.
  for (auto [shifted, base] : kShiftedKeys) {
    auto it = keys.find(std::string(1, base));
    if (it != keys.end()) keys[std::string(1, shifted)] = {it->second.code, true};
  }
  return keys;
}

}  // namespace

// Must stay below both tables, because objects in one source file are initialized in order of
// definition.
const std::map<std::string, UsKey> usKeys = buildUsKeys();

}  // namespace db
