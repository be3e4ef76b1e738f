// Turning a command's reply into a tool result: text for the model, the reply
// as structured content, the captured image as image content.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace db::mcp {

using json = nlohmann::json;

// Most bytes a tool result may take on the wire; hosts cap results at 1 MB.
constexpr size_t kMaxResultBytes = 1000000;

// How results are shaped for the negotiated protocol version.
struct ResultStyle {
  bool structured = true;  // "structuredContent" is known to the client
};

// The result of a command that succeeded: for "tree" its records as compact
// text, for "capture" also the image written to the request's "out", for
// every other command its reply as JSON text.
json successResult(const std::string& cmd, const json& request, const json& reply, ResultStyle style);

// A refusal or error: isError true, the message first.
json errorResult(const std::string& message);

// The records of a "tree" reply as compact text: a header line for the
// window and its menus, then one line per record, indented by depth.
std::string treeText(const json& reply);

}  // namespace db::mcp
