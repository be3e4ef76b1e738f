#include "server/request_line.h"

#include <unicode/utf8.h>

namespace db {

namespace {

// Decodes the sequence at pos: its length, and whether it is well-formed.
std::pair<size_t, bool> nextSequence(const uint8_t* p, size_t pos, size_t total) {
  int32_t i = 0;
  int32_t n = static_cast<int32_t>(std::min<size_t>(4, total - pos));
  UChar32 c;
  U8_NEXT(p + pos, i, n, c);
  return {static_cast<size_t>(i), c >= 0};
}

// The deepest nesting of brackets outside strings.
size_t nestingDepth(std::string_view s) {
  size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char ch : s) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        inString = false;
    } else if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at pos, or -1 when there is none.
int escapedUnit(std::string_view s, size_t pos) {
  if (pos + 6 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u') return -1;
  int v = 0;
  for (size_t i = pos + 2; i < pos + 6; ++i) {
    int h = hexValue(s[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool isHighSurrogate(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Builds the JSON value from the parser's events like the library's own
// builder, but takes over the parser's string buffers instead of copying
// them: a string value costs its size once, not twice.
class MovingBuilder {
 public:
  explicit MovingBuilder(json& root) : root_(root) {}
  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(size_t) { return open(json::object()); }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Places v in the innermost open container (or as the root); its address.
  json* place(json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& top = *open_.back();
    if (top.is_array()) {
      auto& a = top.get_ref<json::array_t&>();
      a.push_back(std::move(v));
      return &a.back();
    }
    json& slot = top.get_ref<json::object_t&>()[std::move(key_)];  // a repeated key: the last one wins
    slot = std::move(v);
    return &slot;
  }
  bool put(json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(json&& container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  json& root_;
  std::vector<json*> open_;
  std::string key_;
};

}  // namespace

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t pos = 0; pos < s.size();) {
    if (p[pos] < 0x80) {
      ++pos;
      continue;
    }
    auto [len, ok] = nextSequence(p, pos, s.size());
    if (!ok) return false;
    pos += len;
  }
  return true;
}

std::string repairSurrogateEscapes(std::string line) {
  if (line.find("\\u") == std::string::npos) return line;
  std::string out;
  bool changed = false, inString = false;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    char ch = line[i];
    if (!inString) {
      inString = ch == '"';
      out.push_back(ch);
      ++i;
      continue;
    }
    if (ch == '"') inString = false;
    if (ch != '\\') {
      out.push_back(ch);
      ++i;
      continue;
    }
    int unit = escapedUnit(line, i);
    if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(line, i + 6))) {
      out.append(line, i, 12);  // a well-formed pair
      i += 12;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      out += "\\ufffd";
      changed = true;
      i += 6;
    } else {
      out.append(line, i, std::min<size_t>(2, line.size() - i));  // any other escape
      i += 2;
    }
  }
  return changed ? out : line;
}

std::string toValidUtf8(std::string line) {
  if (isValidUtf8(line)) return line;
  std::string out;
  out.reserve(line.size() + 16);
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  for (size_t pos = 0; pos < line.size();) {
    if (p[pos] < 0x80) {
      out.push_back(static_cast<char>(p[pos++]));
      continue;
    }
    auto [len, ok] = nextSequence(p, pos, line.size());
    if (ok)
      out.append(line, pos, len);
    else
      out += "\xEF\xBF\xBD";
    pos += len;
  }
  return out;
}

std::optional<json> parseJson(std::string_view line) {
  // JSON text holds no raw NUL byte; the parser would take one for the end of
  // its input and accept whatever came before.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  if (nestingDepth(line) > kMaxRequestDepth) return std::nullopt;
  json j;
  MovingBuilder builder(j);
  bool ok = json::sax_parse(line.data(), line.data() + line.size(), &builder, json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return std::nullopt;
  return j;
}

std::optional<json> parseRequest(std::string_view line) {
  auto j = parseJson(line);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

std::optional<std::string> replyText(const json& reply) {
  try {
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool appendReplyLine(std::string& out, const json& reply) {
  size_t before = out.size();
  try {
    nlohmann::detail::serializer<json> s(nlohmann::detail::output_adapter<char>(out), ' ',
                                         json::error_handler_t::replace);
    s.dump(reply, false, false, 0);
    out.push_back('\n');
    return true;
  } catch (const std::exception&) {
    out.resize(before);
    return false;
  }
}

std::optional<json> requestOfLine(std::string_view raw) {
  // Most lines need no repair and are parsed where they lie.
  if (isValidUtf8(raw) && raw.find("\\u") == std::string_view::npos) return parseRequest(raw);
  return parseRequest(repairSurrogateEscapes(toValidUtf8(std::string(raw))));
}

}  // namespace db
