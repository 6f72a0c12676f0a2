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

#include "platform/file_status.h"
#include "platform/text_file.h"
#include "text/bounded_string.h"
#include "text/byte_block.h"

namespace listhop::reformat {

// Where the lines that TakeLineClassifiedAt takes may start: below this index
// of the input's buffer, from which 256 bytes are left; 0 where end marks
// are held or a NUL ended the input. It holds until the input is read the
// general way (ReadTextLine, AtEndOfText), which may fill the buffer anew.
inline std::size_t ClassifiedLinesLimit(const platform::TextFile& input) {
  if (input.heldMarks != 0 || (input.checksKind && input.holdsNul) || input.end < 256) return 0;
  return input.end - 255;
}

// The number of bytes of the line end at `at`: 2 for CR LF, 1 for a lone
// CR or LF, 0 for none.
inline std::size_t LineEndSize(const char* at) {
  if (at[0] == '\r') return at[1] == '\n' ? 2 : 1;
  return at[0] == '\n' ? 1 : 0;
}

// The line at `at`, classified by `other` and `spaces` (a BlockMasks'
// Other() and Spaces(), passed so in registers), when its first code
// outside 32 to 168 is one that text::StopsLine does not (a tab, another
// control code or a code above 168) and it ends with CR LF, a lone CR or
// LF: the number of bytes it takes with its end, with `line` set; 0
// otherwise.
std::size_t TakeUnusualLineAt(const char* at, text::Mask128 other, text::Mask128 spaces, text::ClassifiedLine& line);

// The next line in `buffer` from `pos`, classified by its block masks
// (text::ClassifyBlocks), when it ends with CR LF, a lone CR or LF and starts below `limit`
// (ClassifiedLinesLimit): true with `pos` moved past it. A line of codes
// 32 to 168 only, nearly every line, is taken here with no loop; any other
// that may be of the common kind is handed to `unusual`, a
// TakeUnusualLineAt, which may do more with it: only where a line is not
// one of the first kind, so that the common line pays nothing for it.
// Such a line is never past the input's end (AtEndOfText): it holds no code
// 26, and no end mark or NUL stopped the input before it. For a caller that
// keeps the input's position in a local, where the compiler keeps it in a
// register.
template <typename Unusual>
bool TakeLineClassifiedAt(const char* buffer, std::size_t& pos, std::size_t limit, text::ClassifiedLine& line,
                          Unusual unusual) {
  if ((pos >= limit) | platform::FileStatusSet()) return false;
  const char* at = buffer + pos;
  const text::BlockMasks masks = text::ClassifyBlocks(at);
  const std::size_t size = text::FirstOther(masks);
  // CR LF first, as nearly every line ends so. A line of 128 or more has
  // its "end" at index 128, which holds any byte: it is taken by neither.
  if (size < 128 && at[size] == '\r' && at[size + 1] == '\n') {
    text::SetPlainLine(at, size, masks, line);
    pos += size + 2;
    return true;
  }
  if (size < 128 && (at[size] == '\r' || at[size] == '\n')) {
    text::SetPlainLine(at, size, masks, line);
    pos += size + 1;
    return true;
  }
  const std::size_t taken = unusual(at, masks.Other(), masks.Spaces(), line);
  pos += taken;
  return taken != 0;
}

// The next line, as a view into the input's buffer, or into its `gathered`
// line when the line crosses a block. It stays valid until the next read.
std::string_view ReadTextLine(platform::TextFile& input);
namespace internal {
bool AtEndOfTextSlowly(platform::TextFile& input);
}  // namespace internal
// True when no line is left to read. Consumes nothing but a final end mark.
// Decided here, without a call, where plain text is next in the buffer, as
// after most lines.
inline bool AtEndOfText(platform::TextFile& input) {
  if (input.pos < input.end && input.heldMarks == 0 && input.buffer[input.pos] != 26 &&
      !(input.checksKind && input.holdsNul) && !platform::FileStatusSet())
    return false;
  return internal::AtEndOfTextSlowly(input);
}
void WriteTextLine(platform::TextFile& output, std::string_view text);
// WriteTextLine for the first `size` characters of `text`. A line of an
// entry is within the margin: its characters are moved in one block of
// 128, with no loop and no call.
inline void WriteTextLine(platform::TextFile& output, const text::Line& text, std::size_t size) {
  if ((size > 128) | (output.end + 128 + 2 > platform::kTextBufferSize) | platform::FileStatusSet()) {
    WriteTextLine(output, text.view().substr(0, size));
    return;
  }
  text::CopyBlock128(output.buffer + output.end, text.chars);
  output.end += size;
  output.buffer[output.end++] = '\r';
  output.buffer[output.end++] = '\n';
}

}  // namespace listhop::reformat
