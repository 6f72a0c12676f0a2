// How list files are read and written line by line.
//
// A line holds at most 255 characters; the rest of a longer physical line is
// skipped. CR LF, a lone CR and a lone LF end a line. Code 26 bytes that run
// to the end of the file are the end-of-file mark and are dropped; a code 26
// with anything else behind it ends its line like a line end (with a CR LF,
// CR or LF right after it), so text behind an old end mark is kept. Every
// line is written with CR LF. While FileStatus is set nothing is read or
// written and the input counts as ended; so does an input that checks its
// kind once it showed a NUL.
#pragma once

#include <string_view>

#include "platform/text_file.h"
#include "text/bounded_string.h"

namespace listhop::reformat {

// The next line, as a view into the input's buffer, or into its `gathered`
// line when the line crosses a block. It stays valid until the next read.
std::string_view ReadTextLine(platform::TextFile& input);
// True when no line is left to read. Consumes nothing but a final end mark.
bool AtEndOfText(platform::TextFile& input);
void WriteTextLine(platform::TextFile& output, std::string_view text);

}  // namespace listhop::reformat
