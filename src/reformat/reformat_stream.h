// The pass over one list as one stream: copies plain lines, rebuilds, joins
// and wraps entries.
#pragma once

#include "platform/text_file.h"
#include "reformat/entry_settings.h"

namespace listhop::reformat {

// Reads `input` to its end and writes the reformatted list to `output`, in
// one pass on this thread. Reports nothing: a failed read or write shows in
// FileStatus. Sets `input.fileEntry` when a line opens a file entry.
void ReformatStream(platform::TextFile& input, platform::TextFile& output, const Settings& settings);

}  // namespace listhop::reformat
