// Reading input lines from a file descriptor, for the protocol fronts.
#pragma once

#include <string>
#include <string_view>

namespace db {

// Reads lines from a file descriptor, LF or CR LF terminated; the last line
// may lack its terminator. Consumed bytes are dropped in bulk, so a buffer
// full of short lines costs no copying per line.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // True when a whole line is already read and next() will not block.
  bool hasLine();
  // The next line without its terminator; false at the end of input.
  bool next(std::string& line);
  // The same as a view into the reader's buffer, valid until the next call
  // of next(): the line is not copied.
  bool next(std::string_view& line);

 private:
  std::string_view take(size_t end, size_t next);
  void fill();
  int fd_;
  std::string buf_;
  size_t start_ = 0;  // first byte of the next line
  size_t scan_ = 0;   // bytes before this hold no newline
  bool eof_ = false;
};

}  // namespace db
