// One MCP session over a line transport: JSON-RPC 2.0 messages in, replies
// out. Speaks the initialize handshake (protocol versions kProtocolVersions),
// ping, tools/list and tools/call; every tool call goes through the same gate
// and command table as the line protocol.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"

namespace db::mcp {

// The protocol versions spoken, newest first.
extern const std::vector<std::string> kProtocolVersions;

// The version answered to an initialize request for `requested`: the same
// when it is spoken, else the newest.
std::string negotiateVersion(const std::string& requested);

class Session {
 public:
  explicit Session(Bridge& b) : bridge_(b) {}
  // The reply line to one input line (without its terminator), or nullopt
  // when nothing is to be answered (notifications, responses).
  std::optional<std::string> answerLine(const std::string& line);
  // The reply to one parsed message, or nullopt.
  std::optional<json> answer(const json& message);
  // The version agreed by initialize; empty before it.
  const std::string& version() const { return version_; }

 private:
  json initialize(const json& params);
  json callTool(const json& params);
  std::optional<json> answerBatch(const json& batch);
  Bridge& bridge_;
  std::string version_;
};

}  // namespace db::mcp
