#include "platform/linux/processes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace db {

std::optional<std::string> processName(int32_t pid) {
  std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string arg0;
  if (cmd && std::getline(cmd, arg0, '\0') && !arg0.empty()) {
    // Programs that rewrite their command line (Chromium) leave it as one
    // string of words: the program is the first word, not the last path.
    if (auto space = arg0.find(' '); space != std::string::npos && access(arg0.c_str(), F_OK) != 0) arg0.resize(space);
    auto slash = arg0.find_last_of('/');
    return slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
  }
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (comm && std::getline(comm, name) && !name.empty()) return name;
  return std::nullopt;
}

bool processAlive(int32_t pid) {
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return true;  // another user's process: exists
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace db
