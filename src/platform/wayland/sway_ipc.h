// sway's IPC: length-prefixed JSON messages over the Unix socket named by
// $SWAYSOCK (the i3 IPC framing: "i3-ipc", payload length, message type).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace db::sway {

// Message types of the IPC.
constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetWorkspaces = 1;
constexpr uint32_t kGetOutputs = 3;
constexpr uint32_t kGetTree = 4;
constexpr uint32_t kGetVersion = 7;

// One frame of the IPC: the magic, then the payload's length and the type as
// native 32-bit integers, then the payload.
std::string frame(uint32_t type, const std::string& payload);

// Parses one reply frame from the start of bytes: its type and payload, and
// how many bytes it used; nullopt when bytes do not hold a whole frame yet
// or do not start with the magic.
struct Reply {
  uint32_t type = 0;
  std::string payload;
  size_t used = 0;
};
std::optional<Reply> parseFrame(const std::string& bytes);

// A connection to sway. Every call sends one message and reads its reply;
// a failure (no socket, sway gone, a reply that is not JSON) answers nullopt
// and closes the connection, which the next call opens again.
class Ipc {
 public:
  // Connects lazily to the socket at path (empty: never connects).
  explicit Ipc(std::string path) : path_(std::move(path)) {}
  ~Ipc();
  Ipc(const Ipc&) = delete;
  Ipc& operator=(const Ipc&) = delete;
  // Sends a message of type with payload and answers its reply's JSON.
  std::optional<nlohmann::json> request(uint32_t type, const std::string& payload = "");
  // Runs a sway command; true when every command of it succeeded.
  bool command(const std::string& cmd);
  // True when the socket answered once and has not failed since.
  bool connected() const { return fd_ >= 0; }

 private:
  bool connect();
  void close();
  std::string path_;
  int fd_ = -1;
};

}  // namespace db::sway
