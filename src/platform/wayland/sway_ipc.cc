/*
 * Exchanges one message at a time with sway over a Unix stream socket. request() opens the socket
 * if needed, writes a frame and gathers reads until parseFrame() finds a whole reply; command()
 * builds on it and checks the result of each command. A failed exchange closes the socket, so a
 * late reply to an abandoned request cannot be taken for the answer to the next one.
 */
#include "platform/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace db::sway {

namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr size_t kMagicSize = 6;
// The magic is sent without its terminating zero, so a header takes 6 + 4 + 4 = 14 bytes.
constexpr size_t kHeaderSize = kMagicSize + 8;
// How long one reply may take; sway answers within milliseconds.
constexpr int kReplyTimeoutMs = 2000;

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes writing to a closed socket return an error; otherwise SIGPIPE would end
    // the process by default. One send may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string frame(uint32_t type, const std::string& payload) {
  std::string out(kMagic, kMagicSize);
  uint32_t len = static_cast<uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&len), 4);
  out.append(reinterpret_cast<const char*>(&type), 4);
  return out + payload;
}

std::optional<Reply> parseFrame(const std::string& bytes) {
  if (bytes.size() < kHeaderSize || bytes.compare(0, kMagicSize, kMagic) != 0) return std::nullopt;
  uint32_t len = 0, type = 0;
  std::memcpy(&len, bytes.data() + kMagicSize, 4);
  std::memcpy(&type, bytes.data() + kMagicSize + 4, 4);
  // The size check above keeps this subtraction from wrapping. With a payload length of 5, 18
  // bytes leave 4 after the header, so the caller has to read on.
  if (bytes.size() - kHeaderSize < len) return std::nullopt;
  return Reply{type, bytes.substr(kHeaderSize, len), kHeaderSize + len};
}

Ipc::~Ipc() { close(); }

void Ipc::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Ipc::connect() {
  if (fd_ >= 0) return true;
  sockaddr_un addr{};
  // A path as long as sun_path is refused too, because one byte must stay zero to end it; the
  // zeroed addr supplies that byte.
  if (path_.empty() || path_.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close();
    return false;
  }
  return true;
}

std::optional<nlohmann::json> Ipc::request(uint32_t type, const std::string& payload) {
  if (!connect()) return std::nullopt;
  if (!writeAll(fd_, frame(type, payload))) {
    close();
    return std::nullopt;
  }
  std::string got;
  char buf[65536];
  for (;;) {
    if (auto r = parseFrame(got)) {
      // Replies come in the order of the requests; an event frame (high bit
      // set) cannot arrive since the connection subscribes to none.
      auto json = nlohmann::json::parse(r->payload, nullptr, false);
      // Parsing without exceptions gives a discarded value for bad JSON. That and a reply of
      // another type both leave the loop for the close below.
      if (json.is_discarded() || r->type != type) break;
      return json;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, kReplyTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes means sway closed its end, so the rest of the reply will not come.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close();
  return std::nullopt;
}

bool Ipc::command(const std::string& cmd) {
  auto reply = request(kRunCommand, cmd);
  // An empty list of results counts as a failure, since it confirms no command.
  if (!reply || !reply->is_array() || reply->empty()) return false;
  for (const auto& r : *reply)
    if (!r.is_object() || !r.value("success", false)) return false;
  return true;
}

}  // namespace db::sway
