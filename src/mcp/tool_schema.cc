/*
 * Describes the commands of the table as tools. toolList goes through the commands, inputSchema
 * through one command's keys, and keySchema adds description and default to the shape kindSchema
 * chooses. The kinds are those argumentError tests, so a new kind needs a case here as well as in
 * that check and its wording.
 */
#include "mcp/tool_schema.h"

#include <cstdint>

namespace db::mcp {

namespace {

json number() { return json{{"type", "number"}}; }

// An object of numbers "x", "y", "w", "h", all required.
json rectSchema() {
  return json{{"type", "object"},
              {"properties", {{"x", number()}, {"y", number()}, {"w", number()}, {"h", number()}}},
              {"required", {"x", "y", "w", "h"}}};
}

// Covers both forms isPoint takes. There is a minimum but no maximum length, so [1, 2, 3] is valid
// in both places.
json pointSchema() {
  return json{
      {"anyOf",
       {json{{"type", "array"}, {"items", number()}, {"minItems", 2}},
        json{{"type", "object"}, {"properties", {{"x", number()}, {"y", number()}}}, {"required", {"x", "y"}}}}}};
}

json markSchema() {
  // A fresh copy, so adding to it leaves the plain rectangle schema as it was.
  json s = rectSchema();
  s["properties"]["n"] = json{{"type", "string"}, {"description", "The label drawn on the mark."}};
  // Listing "n" under properties alone would leave it optional.
  s["required"].push_back("n");
  return s;
}

json frontSchema() {
  return json{{"type", "object"},
              {"properties",
               {{"pid", {{"type", "integer"}, {"description", "Process id of the app."}}},
                {"windowId", {{"type", "integer"}, {"minimum", 0}, {"description", "Window number of the app."}}}}}};
}

// The schema of a kind, without description or default.
json kindSchema(const Key& key) {
  // Null stands for no restriction. Only the String and Strings cases use it, so accepted values
  // on another kind would not appear in the schema.
  json enumeration = key.accepted.empty() ? json() : json(key.accepted);
  switch (key.kind) {
    case Kind::Number:
      return number();
    case Kind::Int32:
      return json{{"type", "integer"}, {"minimum", INT32_MIN}, {"maximum", INT32_MAX}};
    case Kind::WindowId:
      // Shares the upper bound of Int32 but excludes negatives: -1 fits Int32 and not WindowId.
      return json{{"type", "integer"}, {"minimum", 0}, {"maximum", INT32_MAX}};
    case Kind::Integer:
      return json{{"type", "integer"}};
    case Kind::String: {
      json s = {{"type", "string"}};
      if (!enumeration.is_null()) s["enum"] = enumeration;
      return s;
    }
    case Kind::Boolean:
      return json{{"type", "boolean"}};
    case Kind::Strings: {
      json item = {{"type", "string"}};
      // The restriction sits on the items, not the array, matching unacceptedValue, which tests
      // each string of the list.
      if (!enumeration.is_null()) item["enum"] = enumeration;
      return json{{"type", "array"}, {"items", item}};
    }
    case Kind::Points:
      return json{{"type", "array"}, {"items", pointSchema()}};
    case Kind::Path:
      return json{{"type", "array"}, {"items", {{"type", "integer"}}}};
    case Kind::Rect:
      return rectSchema();
    case Kind::Marks:
      return json{{"type", "array"}, {"items", markSchema()}};
    case Kind::Front:
      return frontSchema();
  }
  return json::object();
}

}  // namespace

json keySchema(const Key& key) {
  json s = kindSchema(key);
  s["description"] = key.about;
  // A null fallback means there is no default; false, 0 and "" are still written.
  if (!key.fallback.is_null()) s["default"] = key.fallback;
  return s;
}

json inputSchema(const CommandEntry& command) {
  json properties = json::object(), required = json::array();
  for (const Key& k : command.keys) {
    properties[k.name] = keySchema(k);
    if (k.required) required.push_back(k.name);
  }
  // Mirrors argumentError, which refuses names the command does not have.
  json s = {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
  // Left out when empty, because older JSON Schema drafts do not allow an empty "required".
  if (!required.empty()) s["required"] = required;
  return s;
}

json toolList() {
  json tools = json::array();
  for (const CommandEntry& c : commandEntries())
    tools.push_back(json{{"name", c.name}, {"description", c.about}, {"inputSchema", inputSchema(c)}});
  return tools;
}

}  // namespace db::mcp
