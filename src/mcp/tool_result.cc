/*
 * Shapes a command's JSON reply into a list of content items plus an error flag. successResult
 * chooses the text, adds the structured copy if the style asks for it, and measures what it has
 * built so far; addImage then fills the remaining room, so the image has to come last. An image
 * that cannot be read or made to fit turns into a text note and the result still counts as a
 * success. For a tree, treeText joins lines built by headerLine, menusLine and recordLine, which
 * put defaults in place of missing members.
 */
#include "mcp/tool_result.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include <glib.h>

#include "capture/jpeg.h"
#include "server/request_line.h"

namespace db::mcp {

namespace {

json textContent(const std::string& text) { return json{{"type", "text"}, {"text", text}}; }

std::string compact(const json& v) { return replyText(v).value_or("{}"); }

// A number as short text: whole numbers without a fraction.
std::string numText(const json& v) {
  // Callers pass null for a missing member, which shows up as "?".
  if (!v.is_number()) return "?";
  double d = v.get<double>();
  // The range is tested before the cast, since converting a double too large for long long is
  // undefined. 12.0 becomes "12"; 12.5 fails the comparison and is written as JSON.
  if (d > -1e15 && d < 1e15 && d == static_cast<double>(static_cast<long long>(d)))
    return std::to_string(static_cast<long long>(d));
  return compact(v);
}

std::string frameText(const json& f) {
  if (!f.is_object()) return "";
  // x 10, y 20, w 300, h 40 gives "@10,20 300x40".
  return "@" + numText(f.value("x", json())) + "," + numText(f.value("y", json())) + " " +
         numText(f.value("w", json())) + "x" + numText(f.value("h", json()));
}

// One record: path, role, the texts quoted, the frame, the flags that are set.
std::string recordLine(const json& n) {
  // Two spaces per level, so depth 2 indents by four. A negative depth is clamped to 0, as the
  // cast to size_t would make it enormous.
  std::string line(static_cast<size_t>(std::max(0, n.value("depth", 0))) * 2, ' ');
  line += compact(n.value("path", json::array())) + " " + n.value("role", std::string("Unknown"));
  if (n.contains("subrole")) line += "/" + n.value("subrole", std::string());
  // The texts are written as JSON strings, so a line break inside a label is escaped and the
  // record stays on one line.
  for (const char* key : {"label", "value", "placeholder", "help"})
    if (n.contains(key)) line += std::string(" ") + key + "=" + compact(n[key]);
  if (n.contains("frame")) line += " " + frameText(n["frame"]);
  for (const char* flag : {"secure", "disabled", "focused", "selected", "offscreen"})
    if (n.value(flag, false)) line += std::string(" ") + flag;
  return line;
}

std::string headerLine(const json& reply) {
  std::string line = "window " + compact(reply.value("title", std::string())) +
                     " windowId=" + numText(reply.value("windowId", json(0))) + " " +
                     frameText(reply.value("frame", json()));
  for (const char* flag : {"partial", "truncated", "fullScreen"})
    if (reply.value(flag, false)) line += std::string(" ") + flag;
  return line;
}

std::string menusLine(const json& menus) {
  std::string line = "menus:";
  for (const auto& m : menus)
    line += " " + numText(m.value("index", json())) + "=" + compact(m.value("label", json("")));
  return line;
}

// nullopt means the file could not be opened; an empty file gives an empty vector.
std::optional<std::vector<uint8_t>> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string base64(const std::vector<uint8_t>& bytes) {
  // GLib allocates the text and the caller owns it, so it is copied and then released with g_free.
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// The capture's reply without its thumbnail, whose grey bytes mean nothing to
// a reader of text.
json withoutThumb(json reply) {
  reply.erase("thumb");
  return reply;
}

// Adds the written image as image content, shrunk when it would not fit into
// the room left; a note says what was sent.
void addImage(json& result, const json& request, size_t room) {
  // A reference into the result, whose "content" must already be an array; successResult has put
  // the text there.
  auto& content = result["content"];
  auto path = request.value("out", std::string());
  auto bytes = readFile(path);
  if (!bytes) {
    content.push_back(textContent("The image could not be read back from " + path + "."));
    return;
  }
  int width = 0, height = 0;
  // Base64 turns 3 bytes into 4 characters, so the JPEG may take three quarters of the room.
  // Dividing first rounds down: room 10 allows 6 bytes, which encode to 8 characters.
  auto fitted = fitJpeg(*bytes, room / 4 * 3, width, height);
  if (fitted.empty()) {
    content.push_back(textContent("The image is too large to send; capture a region or a smaller maxWidth."));
    return;
  }
  // A changed byte count is the sign that the image was rescaled; the note goes in ahead of the
  // image.
  if (fitted.size() != bytes->size())
    content.push_back(textContent("The image sent is scaled down to " + std::to_string(width) + "x" +
                                  std::to_string(height) + " to fit the result; the file has the full size."));
  content.push_back(json{{"type", "image"}, {"data", base64(fitted)}, {"mimeType", "image/jpeg"}});
}

}  // namespace

std::string treeText(const json& reply) {
  std::string text = headerLine(reply);
  // value returns a temporary, which the const reference keeps alive to the end of the function.
  const json& menus = reply.value("menus", json::array());
  if (menus.is_array() && !menus.empty()) text += "\n" + menusLine(menus);
  for (const auto& n : reply.value("nodes", json::array()))
    if (n.is_object()) text += "\n" + recordLine(n);
  return text;
}

json successResult(const std::string& cmd, const json& request, const json& reply, ResultStyle style) {
  // The structured copy is made from this value too, so the thumbnail is left out of both.
  json shown = cmd == "capture" ? withoutThumb(reply) : reply;
  json result = {{"content", json::array({textContent(cmd == "tree" ? treeText(reply) : compact(shown))})},
                 {"isError", false}};
  if (style.structured) result["structuredContent"] = shown;
  if (cmd == "capture") {
    // Room for the image: the limit less what the rest takes, with a margin
    // for the message around the result.
    size_t used = compact(result).size() + 4096;
    // The sizes are unsigned, so a result already over the limit must give 0 and not a wrapped
    // difference. With 100000 bytes of text, used is 104096 and 895904 remain, enough for a JPEG
    // of 671928 bytes.
    addImage(result, request, used < kMaxResultBytes ? kMaxResultBytes - used : 0);
  }
  return result;
}

json errorResult(const std::string& message) {
  return json{{"content", json::array({textContent(message)})}, {"isError", true}};
}

}  // namespace db::mcp
