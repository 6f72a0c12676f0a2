// The per-list pass, on this thread or, for a large list, on several.
#pragma once

#include "platform/text_file.h"
#include "reformat/entry_settings.h"

namespace listhop::reformat {

// Reads `input` to its end and writes the reformatted list to `output`.
// Reports nothing: a failed read or write shows in FileStatus. A list of
// more than one piece is reformatted on several threads where the machine
// has the processors for it, with the same result as ReformatStream.
void ReformatFile(platform::TextFile& input, platform::TextFile& output, const Settings& settings);

}  // namespace listhop::reformat
