// Element re-resolution: finds the element of an earlier snapshot again from
// its path, role, label and frame, or refuses when it cannot be sure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"

namespace db {

// Elements examined by the fallback search at most.
constexpr size_t kSearchLimit = 4000;
// The fallback search stops after this many matches.
constexpr size_t kMatchLimit = 12;
// A match this close (in points, centre to centre) to the old frame, with no
// other one as close, is taken.
constexpr double kNearDistance = 30;

// True when the element has the role (without "AX") and carries the label as
// its title or description, or, having neither, as its title element's text
// (the label "tree" shows); an absent role matches everything, an absent or
// empty label matches any element of the role.
bool matches(Bridge& b, const Element& e, const std::optional<std::string>& role,
             const std::optional<std::string>& label);

// The element the reference names now. Throws the window messages,
// "That menu has closed. Open it again and look.", "STALE_TARGET: ..." or
// "AMBIGUOUS_TARGET:n: ...".
Element resolve(Bridge& b, int32_t pid, std::optional<uint32_t> windowId, const std::vector<int64_t>& path,
                const std::optional<std::string>& role, const std::optional<std::string>& label,
                const std::optional<Rect>& near);

}  // namespace db
