// The text of a recorded scene: JSON that a person can read and diff, with
// one element per line, children indented under their parent.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace db {

// The scene as text, ending in a newline. Parsing it gives the scene back.
std::string sceneText(const nlohmann::json& scene);

}  // namespace db
