#include "core/request_loop.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "core/failure.h"
#include "core/gate.h"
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

// Reads lines from a file descriptor, LF or CR LF terminated; the last line
// may lack its terminator. Consumed bytes are dropped in bulk, so a buffer
// full of short lines costs no copying per line.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  bool next(std::string& line) {
    for (;;) {
      size_t nl = buf_.find('\n', scan_);
      if (nl != std::string::npos) {
        take(line, nl, nl + 1);
        return true;
      }
      scan_ = buf_.size();
      if (eof_) {
        if (start_ == buf_.size()) return false;
        take(line, buf_.size(), buf_.size());
        return true;
      }
      fill();
    }
  }

 private:
  void take(std::string& line, size_t end, size_t next) {
    line.assign(buf_, start_, end - start_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start_ = scan_ = next;
  }
  void fill() {
    if (start_ > 0) {
      buf_.erase(0, start_);
      scan_ -= start_;
      start_ = 0;
    }
    char chunk[65536];
    ssize_t n;
    do n = ::read(fd_, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0) eof_ = true;
    else buf_.append(chunk, static_cast<size_t>(n));
  }
  int fd_;
  std::string buf_;
  size_t start_ = 0;  // first byte of the next line
  size_t scan_ = 0;   // bytes before this hold no newline
  bool eof_ = false;
};

}  // namespace

json answerLine(Bridge& b, const std::string& raw) {
  auto request = parseRequest(repairSurrogateEscapes(toValidUtf8(raw)));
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
