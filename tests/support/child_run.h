// Starts programs as the protocol and end-to-end tests start the bridges:
// one fork/exec for both, and a runner that takes a program to its end.
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// What one run of a program gave.
struct ChildRun {
  std::string out, err;  // all it wrote to stdout and stderr
  int status = -1;       // as waitpid reports it; -1 when it could not start
  long maxRssKb = 0;     // peak resident memory
};

// Starts argv (argv[0] is the program's path) with in, out and err as its
// stdin, stdout and stderr, in dir ("" for this folder), with env
// ("NAME=value") added; no other descriptor of the test reaches it.
// Returns its pid, or -1 when it cannot be forked.
inline pid_t spawnChild(const std::vector<std::string>& argv, int in, int out, int err, const std::string& dir = "",
                        const std::vector<std::string>& env = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  close_range(3, ~0U, 0);
  for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// Runs argv (argv[0] is the program's path) in dir ("" for this folder),
// writes input to its stdin from a thread and closes it, and collects its
// output until it ends. With readStdout false the test's end of stdout is
// closed at once, as a host that went away.
inline ChildRun runChild(const std::vector<std::string>& argv, const std::string& input, const std::string& dir = "",
                         bool readStdout = true) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0) return {};
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = spawnChild(argv, in[0], out[1], err[1], dir);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!readStdout) close(out[0]);
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    for (size_t off = 0; off < input.size();) {
      ssize_t n = write(in[1], input.data() + off, input.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(in[1]);
  });
  ChildRun r;
  std::vector<pollfd> open = {{err[0], POLLIN, 0}};
  if (readStdout) open.push_back({out[0], POLLIN, 0});
  char buf[1 << 16];
  while (!open.empty()) {
    if (poll(open.data(), open.size(), -1) < 0) continue;
    for (size_t i = open.size(); i-- > 0;) {
      if (!open[i].revents) continue;
      ssize_t n = read(open[i].fd, buf, sizeof buf);
      if (n > 0) {
        (open[i].fd == err[0] ? r.err : r.out).append(buf, static_cast<size_t>(n));
      } else {
        close(open[i].fd);
        open.erase(open.begin() + static_cast<long>(i));
      }
    }
  }
  writer.join();
  struct rusage ru {};
  wait4(pid, &r.status, 0, &ru);
  r.maxRssKb = ru.ru_maxrss;
  return r;
}

// The lines of text, each without its newline; a last line without one is left out.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

}  // namespace testsupport
