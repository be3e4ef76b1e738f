// Opening the files that requests name ("out" of "capture", "path" of "ocr")
// so that a request can never block the bridge, write into its own streams
// or reach a device: only regular files (or new ones) are opened, without
// ever blocking on the open, and the opened file is checked again.
#pragma once

#include <string>

namespace db {

// An open file descriptor, closed when it goes.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }
  // The path that reopens this very file ("/proc/self/fd/N").
  std::string procPath() const;
  // Closes now; the error of close(2), 0 when none.
  int close();

 private:
  int fd_;
};

// Opens path for writing, creating it when missing, once it is known to be a
// regular file that is none of the bridge's standard streams. It is not
// emptied: the caller writes over it and then cuts it to what it wrote
// (ext4 flushes a file emptied by truncation when it is closed, which costs
// the writer more than the write). Throws Failure ("<path>: <reason>")
// otherwise, before anything is written.
FileHandle openOutputFile(const std::string& path);

// Opens an existing regular file for reading. Throws Failure ("<path>:
// <reason>") for special files (FIFOs, devices, sockets), folders and paths
// with a NUL character, before anything is read; a file that cannot be
// opened (missing, not permitted) gives a handle whose fd() is negative.
FileHandle openInputFile(const std::string& path);

}  // namespace db
