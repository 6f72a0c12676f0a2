// The per-list pass: copies plain lines, rebuilds, joins and wraps entries.
#pragma once

#include "dos/text_file.h"
#include "reformat/settings.h"

namespace listhop::reformat {

// Reads `input` to its end and writes the reformatted list to `output`.
// Reports nothing: a failed read or write shows in FileStatus.
void ReformatFile(dos::TextFile& input, dos::TextFile& output, const Settings& settings);

}  // namespace listhop::reformat
