#include "capture/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/failure.h"

namespace db {

namespace {

Failure fileFailure(const std::string& path, const std::string& reason) {
  std::string shown = path;
  for (char& c : shown)
    if (c == '\0') c = '?';
  return Failure(shown + ": " + reason);
}

Failure errnoFailure(const std::string& path, int err) { return fileFailure(path, std::strerror(err)); }

const char* kNotRegular = "not a regular file (FIFOs, devices, sockets and folders are refused)";

void refuseNul(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw fileFailure(path, "the path holds a NUL character");
}

// True when st is the file behind one of the standard streams.
bool isOwnStream(const struct stat& st) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat s {};
    if (fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino) return true;
  }
  return false;
}

// Refuses what path names now when it exists and is no regular file, so that
// no special file is ever opened (opening one may block or act).
void refuseSpecial(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;  // missing: open reports it or creates it
  if (!S_ISREG(st.st_mode)) throw fileFailure(path, kNotRegular);
  if (isOwnStream(st)) throw fileFailure(path, "one of the bridge's own streams");
}

// Checks the opened file itself (the path may have changed since it was looked at).
void checkOpened(const std::string& path, FileHandle& f) {
  struct stat st {};
  if (fstat(f.fd(), &st) != 0) throw errnoFailure(path, errno);
  if (!S_ISREG(st.st_mode)) throw fileFailure(path, kNotRegular);
  if (isOwnStream(st)) throw fileFailure(path, "one of the bridge's own streams");
  // Back to blocking reads and writes: on a regular file they never wait long.
  int flags = fcntl(f.fd(), F_GETFL);
  if (flags >= 0) fcntl(f.fd(), F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FileHandle::procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

int FileHandle::close() {
  int fd = fd_;
  fd_ = -1;
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

FileHandle openOutputFile(const std::string& path) {
  refuseNul(path);
  refuseSpecial(path);
  // O_NONBLOCK: should the path turn into a FIFO meanwhile, the open does not wait for a reader.
  FileHandle f(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (f.fd() < 0) throw errnoFailure(path, errno);
  checkOpened(path, f);
  return f;
}

FileHandle openInputFile(const std::string& path) {
  refuseNul(path);
  refuseSpecial(path);
  FileHandle f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (f.fd() >= 0) checkOpened(path, f);
  return f;
}

}  // namespace db
