// Failure: the one error type for refusals and problems reported to the
// parent process; its message becomes the reply's "error" unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace db {

// A refusal or problem whose message is the whole reply "error".
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
  // The message, code word included.
  std::string message() const { return what(); }
};

}  // namespace db
