// Recognises the header line of a file entry and rebuilds it.
//
// Columns (from 1): 1 the first character of the file name, 15-21 the size
// ending in column 21, 22-23 blanks, 24-31 the date with "-" in 26 and 29,
// 34 on the first piece of the description.
#pragma once

#include "text/bounded_string.h"

namespace listhop::reformat {

bool IsEntryHeader(const text::Line& line);
// Columns 1 to 31 as they are, two spaces, and the cleaned description.
text::Line RebuildHeader(const text::Line& line);

}  // namespace listhop::reformat
