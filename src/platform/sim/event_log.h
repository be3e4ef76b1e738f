// The event log of the simulated desktop: one JSON object per posted event.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/sim/sim_desktop.h"

namespace db::sim {

// One posted event as a JSON object: virtual time, route and every field.
nlohmann::json eventJson(const PostedEvent& p);

}  // namespace db::sim
