#include "record/scene_text.h"

namespace db {

namespace {

using json = nlohmann::json;

// Values whose one-line text is at most this long stay on one line.
constexpr size_t kLineWidth = 100;

std::string flat(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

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
  json head = v;
  head.erase("children");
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
  std::string text = flat(v);
  if (text.size() <= kLineWidth || !v.is_structured() || v.empty() || (v.is_object() && v.contains("id")))
    out += text;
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
