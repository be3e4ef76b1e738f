/*
 * Turns one line of JSON-RPC text into at most one line of reply. answerLine parses the text,
 * answer sorts the message into batch, request, notification or response, and callTool passes a
 * checked tool call to the same handle function that serves the line protocol. Errors take two
 * routes: a faulty message or unknown tool becomes a JSON-RPC error, while unfit arguments or a
 * failing command become a tool result marked as an error. The version stored by initialize
 * decides the shape of later tool results.
 */
#include "mcp/session.h"

#include "core/failure.h"
#include "mcp/tool_args.h"
#include "mcp/tool_result.h"
#include "mcp/tool_schema.h"
#include "server/dispatch.h"
#include "server/gate.h"
#include "server/request_line.h"

namespace db::mcp {

// The order matters: negotiateVersion falls back to the first entry.
const std::vector<std::string> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

namespace {

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
// Also answers an unknown tool name; unfit arguments to a known tool give an error result instead.
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// A JSON-RPC error with its own message, carried to the reply.
struct RpcError {
  // RpcError has no std::exception base, so answer needs a separate catch clause for it.
  int code;
  std::string message;
};

json errorReply(const json& id, int code, const std::string& message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json resultReply(const json& id, json result) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// Request ids are strings or integers.
bool validId(const json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

// The params of a request: an object, or an empty one when absent.
json paramsOf(const json& message) {
  auto it = message.find("params");
  if (it == message.end()) return json::object();
  // An explicit null is refused too; only a missing key counts as empty.
  if (!it->is_object()) throw RpcError{kInvalidParams, "params must be an object"};
  return *it;
}

// structuredContent came with the 2025-06-18 revision.
ResultStyle styleFor(const std::string& version) { return ResultStyle{version.empty() || version >= "2025-06-18"}; }

const char* kInstructions =
    "Sees and operates the Linux desktop. Start with \"apps\" (pids and windows), then \"tree\" for an app's "
    "elements; act on an element with press/setValue/focusElement by passing back its record's path, role, label "
    "and frame. Input commands (click, type, key, ...) go to the system input unless \"front\" names the target "
    "app. Refusals start with a code word: STALE_TARGET: and AMBIGUOUS_TARGET: mean take a new tree; NEEDS_FRONT: "
    "means repeat without \"background\"; NOT_FRONT: and BLOCKED_BY_DIALOG: mean the app could not be brought "
    "forward.";

}  // namespace

std::string negotiateVersion(const std::string& requested) {
  for (const auto& v : kProtocolVersions)
    if (v == requested) return v;
  return kProtocolVersions.front();
}

json Session::initialize(const json& params) {
  auto it = params.find("protocolVersion");
  if (it == params.end() || !it->is_string()) throw RpcError{kInvalidParams, "protocolVersion missing"};
  // A repeated initialize replaces the version, which changes the style of the tool results after
  // it.
  version_ = negotiateVersion(it->get<std::string>());
  return json{{"protocolVersion", version_},
              {"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"serverInfo", {{"name", "deskbridge-mcp"}, {"version", DESKBRIDGE_VERSION}}},
              {"instructions", kInstructions}};
}

json Session::callTool(const json& params) {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) throw RpcError{kInvalidParams, "tool name missing"};
  const CommandEntry* command = commandEntry(name->get<std::string>());
  if (!command) throw RpcError{kInvalidParams, "Unknown tool: " + name->get<std::string>()};
  json arguments = params.value("arguments", json::object());
  // Unlike params, arguments may be an explicit null, which counts as absent.
  if (arguments.is_null()) arguments = json::object();
  if (auto error = argumentError(*command, arguments)) return errorResult(*error);
  json request = arguments;
  // Set after the argument check and from the table entry, so the tool name alone decides which
  // command runs.
  request["cmd"] = command->name;
  try {
    json reply = handle(bridge_, request);
    // Before initialize version_ is empty, and styleFor then treats the session like a current
    // one.
    return successResult(command->name, request, reply, styleFor(version_));
  } catch (const Failure& f) {
    return errorResult(f.message());
  } catch (const std::exception& e) {
    return errorResult(e.what());
  }
}

// The order of the checks decides who gets an answer. A message with none of method, result and
// error is refused even without an id, a response is dropped, and a malformed notification stays
// unanswered because it has no id to reply to.
std::optional<json> Session::answer(const json& message) {
  if (message.is_array()) return answerBatch(message);
  if (!message.is_object()) return errorReply(nullptr, kInvalidRequest, "Invalid Request");
  auto id = message.find("id");
  // Presence alone makes a request: an id of null is a request with an invalid id and gets an
  // error, not silence.
  bool isRequest = id != message.end();
  auto method = message.find("method");
  if (method == message.end() && !message.contains("result") && !message.contains("error"))
    return errorReply(isRequest && validId(*id) ? *id : json(nullptr), kInvalidRequest, "Invalid Request");
  if (method == message.end()) return std::nullopt;  // a response: this server sends no requests
  if (message.value("jsonrpc", json()) != "2.0" || !method->is_string() || (isRequest && !validId(*id)))
    return isRequest ? std::optional(errorReply(validId(*id) ? *id : json(nullptr), kInvalidRequest, "Invalid Request"))
                     : std::nullopt;
  const std::string& name = method->get_ref<const std::string&>();
  if (!isRequest) return std::nullopt;  // notifications: initialized, cancelled, ... need no answer
  try {
    json params = paramsOf(message);
    if (name == "initialize") return resultReply(*id, initialize(params));
    if (name == "ping") return resultReply(*id, json::object());
    if (name == "tools/list") return resultReply(*id, json{{"tools", toolList()}});
    if (name == "tools/call") return resultReply(*id, callTool(params));
    return errorReply(*id, kMethodNotFound, "Method not found: " + name);
  } catch (const RpcError& e) {
    return errorReply(*id, e.code, e.message);
  } catch (const std::exception& e) {
    return errorReply(*id, kInternalError, e.what());
  }
}

std::optional<json> Session::answerBatch(const json& batch) {
  if (batch.empty()) return errorReply(nullptr, kInvalidRequest, "Invalid Request");
  json replies = json::array();
  // A nested array is replaced by null, so it gets one Invalid Request error instead of being
  // answered as a batch of its own. Notifications and responses add nothing, so there may be fewer
  // replies than messages.
  for (const auto& m : batch)
    if (auto r = answer(m.is_array() ? json() : m)) replies.push_back(std::move(*r));
  // A batch of nothing but notifications gets no line at all, not an empty array.
  if (replies.empty()) return std::nullopt;
  return replies;
}

std::optional<std::string> Session::answerLine(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return std::nullopt;  // a blank line
  std::optional<json> message = parseJson(toValidUtf8(line));
  std::optional<json> reply = message ? answer(*message) : errorReply(nullptr, kParseError, "Parse error");
  if (!reply) return std::nullopt;
  // When the reply cannot be turned into text, a fixed error with a null id takes its place, so
  // the request is not met with silence.
  if (auto text = replyText(*reply)) return text;
  return replyText(errorReply(nullptr, kInternalError, "reply could not be written"));
}

}  // namespace db::mcp
