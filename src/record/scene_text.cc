#include "record/scene_text.h"

namespace db {

namespace {

using json = nlohmann::json;

// Values whose one-line text is at most this long stay on one line.
constexpr size_t kLineWidth = 100;

std::string flat(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// The length of flat(v), or more than limit once it is known to be longer:
// a large value is not written out just to learn that it does not fit.
size_t flatLength(const json& v, size_t limit) {
  if (!v.is_structured()) return flat(v).size();
  size_t n = 2 + (v.empty() ? 0 : v.size() - 1);  // brackets and commas
  for (auto it = v.begin(); it != v.end() && n <= limit; ++it) {
    if (v.is_object()) n += flat(json(it.key())).size() + 1;
    n += flatLength(*it, n < limit ? limit - n : 0);
  }
  return n;
}

void put(std::string& out, const json& v, size_t indent);

void putArray(std::string& out, const json& v, size_t indent) {
  out += "[\n";
  for (size_t i = 0; i < v.size(); ++i) {
    out.append(indent + 2, ' ');
    put(out, v[i], indent + 2);
    out += i + 1 < v.size() ? ",\n" : "\n";
  }
  out.append(indent, ' ');
  out += "]";
}

// An element: its own keys on one line, its children one per line below.
void putNode(std::string& out, const json& v, size_t indent) {
  json head = json::object();
  for (const auto& [key, value] : v.items())
    if (key != "children") head[key] = value;
  std::string text = flat(head);
  text.pop_back();
  out += text;
  out += head.empty() ? "\"children\": " : ", \"children\": ";
  putArray(out, v["children"], indent);
  out += "}";
}

void putObject(std::string& out, const json& v, size_t indent) {
  out += "{\n";
  size_t i = 0;
  for (const auto& [key, value] : v.items()) {
    out.append(indent + 2, ' ');
    out += flat(json(key)) + ": ";
    put(out, value, indent + 2);
    out += ++i < v.size() ? ",\n" : "\n";
  }
  out.append(indent, ' ');
  out += "}";
}

void put(std::string& out, const json& v, size_t indent) {
  bool nested = v.is_object() && v.contains("children") && v["children"].is_array() && !v["children"].empty();
  if (nested) return putNode(out, v, indent);
  if (!v.is_structured() || v.empty() || (v.is_object() && v.contains("id")) || flatLength(v, kLineWidth) <= kLineWidth)
    out += flat(v);
  else if (v.is_array())
    putArray(out, v, indent);
  else
    putObject(out, v, indent);
}

}  // namespace

std::string sceneText(const json& scene) {
  std::string out;
  put(out, scene, 0);
  return out + "\n";
}

}  // namespace db
