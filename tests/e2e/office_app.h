// The office suite in end-to-end tests: one module ("writer", "calc") on a
// document the test writes, with a private profile, stopped when the value
// goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace e2e {

// The office suite on a document written into a fresh directory, with its
// profile there; both go when the value goes. Its launcher restarts the
// program once for a new profile, so the process that shows the window is
// found by the window's title.
struct Office {
  Office(const std::string& module, const std::string& file, const std::string& content);
  ~Office();
  Office(const Office&) = delete;
  Office& operator=(const Office&) = delete;
  // A path in the office's directory.
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
  pid_t launcher = 0;
  pid_t pid = 0;             // the process that owns the window
  unsigned long window = 0;  // its window, titled "<file> - ..."
};

}  // namespace e2e
