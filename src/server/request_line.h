// Turning one input line into a request object, and a reply object into one
// output line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace db {

using json = nlohmann::json;

// Deepest nesting of arrays and objects a request may have; deeper lines are
// answered "bad request" (their "id" could not be echoed safely).
constexpr size_t kMaxRequestDepth = 512;

// Replaces every ill-formed UTF-8 sequence with U+FFFD.
std::string toValidUtf8(std::string line);

// True when every byte sequence is well-formed UTF-8.
bool isValidUtf8(std::string_view s);

// Parses a line as one JSON value of any type; nullopt for broken JSON, a
// raw NUL byte, or nesting deeper than kMaxRequestDepth. Strings are moved
// out of the parser, not copied.
std::optional<json> parseJson(std::string_view line);

// Replaces every "\\u" escape of a lone surrogate (a high one not followed
// by a low one, or a low one alone) with the escape of U+FFFD, as invalid
// UTF-8 is, so that the rest of the request survives.
std::string repairSurrogateEscapes(std::string line);

// Parses a request line: the object, or nullopt for anything that is not a
// JSON object (empty, garbage, arrays, scalars, too deep).
std::optional<json> parseRequest(std::string_view line);

// The request of one raw input line as the request loop reads it: invalid
// UTF-8 and lone surrogate escapes repaired first, then parseRequest. The
// line is copied only when it needs a repair.
std::optional<json> requestOfLine(std::string_view raw);

// One reply line: compact JSON without line breaks, newline not included.
// nullopt when the object cannot be serialised.
std::optional<std::string> replyText(const json& reply);

// Appends the reply line (as replyText, then a newline) to out; false, with
// out unchanged, when the object cannot be serialised.
bool appendReplyLine(std::string& out, const json& reply);

}  // namespace db
