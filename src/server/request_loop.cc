#include "server/request_loop.h"

#include <signal.h>
#include <unistd.h>

#include "core/failure.h"
#include "server/dispatch.h"
#include "server/gate.h"
#include "server/line_reader.h"
#include "server/request_line.h"

namespace db {

namespace {

json badRequest() {
  static const json reply = json{{"ok", false}, {"error", "bad request"}};
  return reply;
}

json errorReply(const json& id, const std::string& message) {
  json reply = json::object();
  reply["id"] = id;
  reply["ok"] = false;
  reply["error"] = message;
  return reply;
}

// Appends one reply line to the replies not yet written; a reply that
// cannot be serialised gives no line, and the loop goes on.
void appendReply(std::string& pending, const json& reply) { appendReplyLine(pending, reply); }

// Writes the waiting replies in one go; false when the output is gone.
bool flushReplies(FILE* out, std::string& pending) {
  if (pending.empty()) return true;
  bool ok = fwrite(pending.data(), 1, pending.size(), out) == pending.size() && fflush(out) == 0;
  pending.clear();
  return ok;
}

// True when the request's reply is computed at once: it never waits on the
// desktop, so replies before it may wait for it. Anything else may sleep,
// poll or block on an application.
bool answersAtOnce(const std::optional<json>& request) {
  if (!request) return true;
  auto cmd = request->find("cmd");
  if (cmd == request->end() || !cmd->is_string()) return true;
  const auto& name = cmd->get_ref<const std::string&>();
  return name == "ping" || !knownCommand(name);
}

// Replies gathered before the output is written: enough to take a pipe's worth.
constexpr size_t kMaxPendingReplies = 1 << 16;

json answerRequest(Bridge& b, std::optional<json> request) {
  if (!request) return badRequest();
  auto it = request->find("id");
  json id = it == request->end() ? json(nullptr) : *it;
  try {
    json reply = handle(b, *request);
    if (!reply.is_object()) reply = json::object();
    reply["id"] = std::move(id);
    return reply;
  } catch (const Failure& f) {
    return errorReply(id, f.message());
  } catch (const std::exception& e) {
    return errorReply(id, e.what());
  }
}

}  // namespace

json answerLine(Bridge& b, const std::string& raw) { return answerRequest(b, requestOfLine(raw)); }

// Replies wait while further requests are already read and answered at once,
// and go out together; they are written before a request that may wait and
// whenever the next read could block, so no reply waits on a later request.
int runRequestLoop(Bridge& b, int inFd, FILE* out) {
  LineReader reader(inFd);
  std::string_view line;
  std::string pending;
  while (reader.next(line)) {
    auto request = requestOfLine(line);
    if (!answersAtOnce(request) && !flushReplies(out, pending)) return 0;
    appendReply(pending, answerRequest(b, std::move(request)));
    bool waiting = !reader.hasLine();
    if ((waiting || pending.size() >= kMaxPendingReplies) && !flushReplies(out, pending)) return 0;
    if (waiting) b.platform.ax.idle();
  }
  flushReplies(out, pending);
  fflush(out);
  return 0;
}

void prepareProcess() {
  setvbuf(stdout, nullptr, _IOFBF, 1 << 16);  // the request loop flushes
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace db
