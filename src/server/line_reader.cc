#include "server/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace db {

bool LineReader::hasLine() {
  size_t nl = buf_.find('\n', scan_);
  if (nl == std::string::npos) scan_ = buf_.size();
  return nl != std::string::npos || (eof_ && start_ < buf_.size());
}

bool LineReader::next(std::string& line) {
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

void LineReader::take(std::string& line, size_t end, size_t next) {
  line.assign(buf_, start_, end - start_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  start_ = scan_ = next;
}

void LineReader::fill() {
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

}  // namespace db
