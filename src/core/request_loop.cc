#include "core/request_loop.h"

#include <signal.h>
#include <unistd.h>

#include "core/failure.h"
#include "core/gate.h"
#include "core/line_reader.h"
#include "core/request_line.h"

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

// Writes one reply line; false when the output is gone.
bool writeReply(FILE* out, const json& reply) {
  auto text = replyText(reply);
  if (!text) return true;  // cannot be serialised: no line, go on
  text->push_back('\n');
  if (fwrite(text->data(), 1, text->size(), out) != text->size()) return false;
  return !ferror(out);
}

}  // namespace

json answerLine(Bridge& b, const std::string& raw) {
  auto request = parseRequest(toValidUtf8(raw));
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

int runRequestLoop(Bridge& b, int inFd, FILE* out) {
  LineReader reader(inFd);
  std::string line;
  while (reader.next(line)) {
    if (!writeReply(out, answerLine(b, line))) return 0;
  }
  fflush(out);
  return 0;
}

void prepareProcess() {
  setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace db
