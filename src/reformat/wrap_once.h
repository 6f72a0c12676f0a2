// Breaks one output line off the front of an entry's text.
#pragma once

#include "platform/text_file.h"
#include "reformat/entry_settings.h"
#include "text/bounded_string.h"

namespace listhop::reformat {

// `text` is longer than RightMargin (M). Breaks at the highest space or
// hyphen from M + 1 down to just after the prefix, or cuts hard after
// column M; writes the head and leaves the continuation prefix (PrePipe,
// "|", PostPipe) and the tail in `text`.
void WrapOnce(platform::TextFile& output, text::Line& text, const Settings& settings);

}  // namespace listhop::reformat
