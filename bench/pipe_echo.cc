// The floor of a line protocol over pipes: echoes every input line at once,
// with the same line-buffered stdout as the bridge.
#include <cstdio>
#include <iostream>
#include <string>

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    line.push_back('\n');
    fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}
