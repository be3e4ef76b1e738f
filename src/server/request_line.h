// Turning one input line into a request object, and a reply object into one
// output line.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace db {

using json = nlohmann::json;

// Deepest nesting of arrays and objects a request may have; deeper lines are
// answered "bad request" (their "id" could not be echoed safely).
constexpr size_t kMaxRequestDepth = 512;

// Replaces every ill-formed UTF-8 sequence with U+FFFD.
std::string toValidUtf8(std::string line);

// Parses a line as one JSON value of any type; nullopt for broken JSON, a
// raw NUL byte, or nesting deeper than kMaxRequestDepth.
std::optional<json> parseJson(const std::string& line);

// Replaces every "\\u" escape of a lone surrogate (a high one not followed
// by a low one, or a low one alone) with the escape of U+FFFD, as invalid
// UTF-8 is, so that the rest of the request survives.
std::string repairSurrogateEscapes(std::string line);

// Parses a request line: the object, or nullopt for anything that is not a
// JSON object (empty, garbage, arrays, scalars, too deep).
std::optional<json> parseRequest(const std::string& line);

// The request of one raw input line as the request loop reads it: invalid
// UTF-8 and lone surrogate escapes repaired first, then parseRequest.
std::optional<json> requestOfLine(std::string raw);

// One reply line: compact JSON without line breaks, newline not included.
// nullopt when the object cannot be serialised.
std::optional<std::string> replyText(const json& reply);

}  // namespace db
