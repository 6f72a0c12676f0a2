// Files that a run in place leaves as they are, as no lists to rewrite: a
// program or an archive, a text without a file entry, and UTF-8 text.
#pragma once

#include <string>

#include "platform/text_file.h"

namespace listhop::replace {

// Why the file that `input` read, checking its kind, is no list to rewrite
// ("holds NUL bytes: not a text list"), or empty for a list.
std::string WhyNotAList(const platform::TextFile& input);

}  // namespace listhop::replace
