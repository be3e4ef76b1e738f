// The command line of deskbridge-record: [--pid P]... [--screen] [--max-nodes N].
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/scene_writer.h"

namespace db {

// How to call deskbridge-record.
inline constexpr const char* kRecordUsage = "usage: deskbridge-record [--pid P]... [--screen] [--max-nodes N]";

// The options of the arguments (argv without the program name), or nullopt
// when they are not understood: an unknown option, a missing or malformed
// number, a pid or node budget below 1.
std::optional<RecordOptions> parseRecordArgs(const std::vector<std::string>& args);

}  // namespace db
