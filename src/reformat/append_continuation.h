// Joins one continuation line of an entry onto the entry's pending text.
#pragma once

#include <array>
#include <string_view>

#include "text/bounded_string.h"
#include "text/byte_block.h"

namespace listhop::reformat {

// Texts the board writes at column 34 of its info lines.
constexpr std::array<std::string_view, 5> kInfoLineMarkers = {
    "Files: ", "(Files: ", "Uploaded by: ", "Uploaded By: ", "Download Count: ",
};

// Cuts an info line (unless noStrip) before its marker in column 34, so that
// only what stands before the marker is kept; cleans the line and appends
// it with one separating space, or none after a space or after a "-" that
// closes a hyphenated word. Whatever passes 255 characters is lost.
void AppendContinuation(std::string_view line, text::Line& pending, bool noStrip);
// AppendContinuation for a line whose text AppendCleanedShort cleans;
// false, with `pending` unchanged, otherwise.
bool AppendShortContinuation(const text::ClassifiedLine& line, text::Line& pending, bool noStrip);

}  // namespace listhop::reformat
