// Recognises the header line of a file entry and rebuilds it.
//
// Columns (from 1): 1 the first character of the file name, 15-21 the size
// ending in column 21, 22-23 blanks, 24-31 the date with "-" in 26 and 29,
// 34 on the first piece of the description.
#pragma once

#include <string_view>

#include "text/bounded_string.h"
#include "text/byte_block.h"

namespace listhop::reformat {

bool IsEntryHeader(std::string_view line);
// Columns 1 to 31 as they are, two spaces, and the cleaned description.
void RebuildHeader(std::string_view line, text::Line& header);
// RebuildHeader for a header whose description AppendCleanedShort cleans;
// false, with `header` to be rebuilt by RebuildHeader, otherwise.
bool RebuildShortHeader(const text::ClassifiedLine& line, text::Line& header);

}  // namespace listhop::reformat
