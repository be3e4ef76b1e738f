/*
 * Starts an office program on a document in a fresh directory, polls for its titled window and
 * that window's process, then waits for its accessibility tree; destruction kills the processes
 * before deleting the directory.
 */
#include "office_app.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "e2e_support.h"

namespace e2e {

Office::Office(const std::string& module, const std::string& file, const std::string& content) {
  dir = sh("mktemp -d " + desktopDir() + "/office-XXXXXX");
  std::ofstream(dir + "/" + file) << content;
  // The program's output goes to the log, leaving only the background job's process id to read.
  std::string out = sh("{ soffice --norestore --nologo -env:UserInstallation=file://" + dir + "/profile --" + module +
                       " " + dir + "/" + file + " >>" + desktopDir() + "/apps.log 2>&1 & echo $!; }");
  launcher = std::atoi(out.c_str());
  bool shown = waitUntil(60, [&] {
    std::string id = sh("xdotool search --onlyvisible --name '^" + file + " - ' 2>/dev/null | head -1");
    if (id.empty()) return false;
    window = std::stoul(id);
    // An empty answer parses as 0, so polling goes on.
    pid = std::atoi(sh("xdotool getwindowpid " + id + " 2>/dev/null").c_str());
    return pid > 0;
  });
  if (!shown) throw std::runtime_error("no window for " + file + "\n" + sh("tail -n 20 " + desktopDir() + "/apps.log"));
  // Its accessibility tree comes up after the window.
  waitUntil(30, [&] { return pyatspi(pid, "print(app.childCount)") == "1"; });
}

Office::~Office() {
  // An id of 0 would make kill signal the test's own process group.
  for (pid_t p : {pid, launcher})
    if (p > 0) kill(p, SIGKILL);
  sh("rm -rf " + dir);
}

}  // namespace e2e
