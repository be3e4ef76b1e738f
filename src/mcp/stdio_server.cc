#include "mcp/stdio_server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "mcp/session.h"
#include "server/line_reader.h"

namespace db::mcp {

FILE* claimStdout() {
  signal(SIGPIPE, SIG_IGN);
  // Flushed before the redirect; text still buffered here would otherwise come out on stderr.
  fflush(stdout);
  // The copy must exist before dup2 replaces descriptor 1.
  int protocol = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return nullptr;
  FILE* out = fdopen(protocol, "w");
  if (out) setvbuf(out, nullptr, _IOLBF, 1 << 16);
  return out;
}

int runServer(Bridge& b, int inFd, FILE* out) {
  Session session(b);
  LineReader reader(inFd);
  std::string line;
  while (reader.next(line)) {
    if (auto reply = session.answerLine(line)) {
      reply->push_back('\n');
      if (fwrite(reply->data(), 1, reply->size(), out) != reply->size() || fflush(out) != 0) return 0;
    }
    if (!reader.hasLine()) b.platform.ax.idle();
  }
  fflush(out);
  return 0;
}

}  // namespace db::mcp
