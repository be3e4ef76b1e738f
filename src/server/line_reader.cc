/*
 * Cuts a descriptor's bytes into lines by moving start_ and scan_ through one buffer, which fill()
 * compacts and refills once no newline is left in it.
 */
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
  std::string_view view;
  if (!next(view)) return false;
  line.assign(view);
  return true;
}

bool LineReader::next(std::string_view& line) {
  for (;;) {
    size_t nl = buf_.find('\n', scan_);
    if (nl != std::string::npos) {
      line = take(nl, nl + 1);
      return true;
    }
    scan_ = buf_.size();
    if (eof_) {
      if (start_ == buf_.size()) return false;
      line = take(buf_.size(), buf_.size());
      return true;
    }
    fill();
  }
}

std::string_view LineReader::take(size_t end, size_t next) {
  std::string_view line(buf_.data() + start_, end - start_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  start_ = scan_ = next;
  return line;
}

void LineReader::fill() {
  if (start_ > 0) {
    // Erasing moves the remaining bytes, so scan_ must shift too: start_ 10 and scan_ 25 become 0
    // and 15. Views handed out earlier become invalid.
    buf_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  char chunk[65536];
  ssize_t n;
  do n = ::read(fd_, chunk, sizeof chunk);
  while (n < 0 && errno == EINTR);
  // A read error other than EINTR ends the input like end of file; bytes already buffered still
  // come out as the last line.
  if (n <= 0)
    eof_ = true;
  else
    buf_.append(chunk, static_cast<size_t>(n));
}

}  // namespace db
