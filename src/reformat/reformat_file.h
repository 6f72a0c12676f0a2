// The per-list pass: copies plain lines, rebuilds, joins and wraps entries.
#pragma once

#include "dos/text_file.h"
#include "reformat/settings.h"

namespace listhop::reformat {

// Reads `input` to its end and writes the reformatted list to `output`.
// Reports nothing: a failed read or write shows in FileStatus. A list of
// more than one piece is reformatted on several threads where the machine
// has the processors for it, with the same result.
void ReformatFile(dos::TextFile& input, dos::TextFile& output, const Settings& settings);

// The same, in one pass on this thread.
void ReformatStream(dos::TextFile& input, dos::TextFile& output, const Settings& settings);

}  // namespace listhop::reformat
