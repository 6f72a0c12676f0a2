// Breaks one output line off the front of an entry's text.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/text_file.h"
#include "reformat/entry_settings.h"
#include "reformat/text_line.h"
#include "text/bounded_string.h"
#include "text/byte_block.h"

namespace listhop::reformat {

// `text` is longer than RightMargin (M). Breaks at the highest space or
// hyphen from M + 1 down to just after the prefix, or cuts hard after
// column M; writes the head and leaves the continuation prefix (PrePipe,
// "|", PostPipe) and the tail in `text`. Inline: it runs for half the
// lines, and a call's saving and restoring of registers cost a sixth of its
// work.
inline void WrapOnce(platform::TextFile& output, text::Line& text, const Settings& settings) {
  const std::size_t margin = settings.RightMargin;
  const std::string_view prePipe = settings.PrePipe.view();
  const std::string_view postPipe = settings.PostPipe.view();
  // The continuation prefix, PrePipe "|" PostPipe, is written in place below.
  const std::size_t prefixSize = prePipe.size() + 1 + postPipe.size();
  const std::size_t lowest = prefixSize + 1;

  // Sixteen positions at a time, from M + 1 down: the highest space or
  // hyphen within the block is the break. Indexes here count from 0. The
  // last block starts just after the prefix and may reach up into positions
  // already looked at, which hold no break; it ends below M, as the text
  // behind the prefix is at least 44 wide, so no block passes the text.
  std::size_t breakAt = margin + 1;
  // The break's character, read off the masks rather than loaded again
  // from the text, which the join has just stored; 0 for a hard cut.
  char breakChar = 0;
  const std::size_t bottom = lowest - 1;
  for (std::size_t top = margin;;) {
    const std::size_t start = top >= bottom + 15 ? top - 15 : bottom;
    text::ByteBlock bytes = text::LoadByteBlock(text.chars + start);
    std::uint32_t spaces = text::Bits(bytes == ' ');
    std::uint32_t breaks = spaces | text::Bits(bytes == '-');
    if (breaks != 0) {
      const auto highest = static_cast<std::size_t>(std::bit_width(breaks));
      breakAt = start + highest;
      breakChar = (spaces >> (highest - 1)) != 0 ? ' ' : '-';
      break;
    }
    if (start == bottom) break;
    top = start - 1;
  }

  std::string_view all = text.view();
  if (breakChar == 0) breakChar = all[breakAt - 1];
  // A space at the break is dropped; a hyphen ends the head, unless the
  // break is a hard cut, whose character starts the tail.
  bool breakStartsTail = breakChar != ' ' && breakAt > margin;
  WriteTextLine(output, text, breakChar == '-' && !breakStartsTail ? breakAt : breakAt - 1);

  // The rest becomes prefix, break character if it starts the tail, tail.
  std::string_view tail = all.substr(breakAt);
  std::size_t tailAt = prefixSize + (breakStartsTail ? 1 : 0);
  std::size_t tailSize = tail.size() < text::Line::kCapacity - tailAt ? tail.size() : text::Line::kCapacity - tailAt;
  if (tailSize <= 128) {
    // Both ends lie within the first 128 + 128 characters (the break is
    // within the margin, the prefix shorter), so one block moves it. It is
    // read before the prefix is written, as the prefix, spaces and a "|",
    // is written sixteen spaces at a time, over the tail's first bytes.
    // Most tails are within 64 bytes, which half the block moves.
    text::ByteBlock blocks[8];
    const bool longTail = tailSize > 64;
    std::memcpy(blocks, tail.data(), 64);
    if (longTail) std::memcpy(blocks + 4, tail.data() + 64, 64);
    const text::ByteBlock spaces = text::ByteBlock{} + ' ';
    for (std::size_t at = 0; at < prefixSize; at += 16) std::memcpy(text.chars + at, &spaces, sizeof spaces);
    text.chars[prePipe.size()] = '|';
    std::memcpy(text.chars + tailAt, blocks, 64);
    if (longTail) std::memcpy(text.chars + tailAt + 64, blocks + 4, 64);
  } else {
    std::memmove(text.chars + tailAt, tail.data(), tailSize);
    text::CopyShortText(text.chars, prePipe.data(), prePipe.size());
    text.chars[prePipe.size()] = '|';
    text::CopyShortText(text.chars + prePipe.size() + 1, postPipe.data(), postPipe.size());
  }
  if (breakStartsTail) text.chars[prefixSize] = breakChar;
  text.length = static_cast<std::uint8_t>(tailAt + tailSize);
}

}  // namespace listhop::reformat
