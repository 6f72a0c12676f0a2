// Cleans a piece of description text before it is joined and wrapped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/bounded_string.h"
#include "text/byte_block.h"

namespace listhop::reformat {

// Codes kept as they are; every other code becomes a space. Control codes,
// line and block graphics and a few symbols of code page 437 go.
constexpr std::array<bool, 256> kRetainedCharacters = [] {
  std::array<bool, 256> kept{};
  auto keep = [&kept](int from, int to) {
    for (int c = from; c <= to; ++c) kept[static_cast<std::size_t>(c)] = true;
  };
  keep(32, 168);
  keep(171, 173);
  keep(224, 239);
  keep(246, 246);
  keep(251, 253);
  return kept;
}();

// Replaces unwanted characters by spaces, collapses runs of spaces to one,
// trims spaces at the end, then strips every leading space and "|". The
// result never starts with a space or "|", never ends with a space and never
// holds two spaces in a row. A "|" at the end stays.
text::Line CleanDescription(std::string_view text);

// Appends the cleaned `text` to `into`, behind one space when `withSpace`,
// as far as it fits; nothing at all when the cleaned text is empty. The
// text is cleaned straight into place, so the result equals appending
// CleanDescription(text) whole and dropping what passes 255 characters.
void AppendCleaned(std::string_view text, text::Line& into, bool withSpace);

// For a `line` that holds tabs, control codes or codes above 168 (its
// `unusual` places): copies its 256 bytes into `buffer` with each of those
// as cleaning writes it, and has `line` read for cleaning from there, with
// the spaces they became in its mask.
void CleanUnusual(text::ClassifiedLine& line, char (&buffer)[256]);

// Index of the first character of `line` from `from` on that is neither a
// space nor "|", or its size: where its cleaned text starts.
inline std::size_t SkipLeading(const text::ClassifiedLine& line, std::size_t from) {
  // Past the spaces at once; then one by one, as a "|" and spaces may follow.
  const std::size_t size = line.text.size();
  const char* cleaned = line.cleaned;
  std::size_t i = from + text::LowestSet(~line.spaces >> from);
  // A "|" and a space, as a continuation line starts, in one step: neither
  // is the line end, which follows the line's last character.
  if (cleaned[i] == '|' && cleaned[i + 1] == ' ') i += 2;
  while (i < size && (cleaned[i] == ' ' || cleaned[i] == '|')) ++i;
  return i < size ? i : size;
}

namespace internal {
// Copies `size` bytes, fewer than 128, of a classified line to index `at`
// of `into`: in one block where `into` has room for it.
inline void CopyFromLine(text::Line& into, std::size_t at, const char* from, std::size_t size) {
  if (at + 128 <= text::Line::kCapacity) {
    text::CopyBlocks(into.chars + at, from, size);
  } else {
    text::CopyShortText(into.chars + at, from, size);
  }
}
}  // namespace internal

// AppendCleaned for the characters of `line` from `first` on, where `first`
// is where SkipLeading stopped (cleaning changes such a line, once
// CleanUnusual has made it so, only by its spaces), when the result fits;
// false, with `into` unchanged, otherwise. Inline, as it runs for most
// lines: a call cost more than its work on a line without runs of spaces.
inline bool AppendCleanedShort(const text::ClassifiedLine& line, std::size_t first, text::Line& into, bool withSpace) {
  // The bytes read hold only codes that cleaning keeps: it changes nothing
  // but spaces.
  const std::size_t size = line.text.size();
  if (first == size) return true;
  const std::size_t at = into.size() + (withSpace ? 1 : 0);
  // The pieces copied below lie within the room the text takes before its
  // spaces are collapsed.
  if (at + size - first > text::Line::kCapacity) return false;
  if (withSpace) into.chars[into.size()] = ' ';
  // Of each run of spaces the first stays: the text between two spaces
  // dropped is copied as one piece. Bit k of `drops` is character first + k.
  const text::Mask128 spaces = line.spaces >> first;
  const char* data = line.cleaned + first;
  std::size_t to = at;
  std::size_t piece = 0;
  for (text::Mask128 drops = spaces & (spaces << 1); drops != 0; drops &= drops - 1) {
    const std::size_t drop = text::LowestSet(drops);
    internal::CopyFromLine(into, to, data + piece, drop - piece);
    to += drop - piece;
    piece = drop + 1;
  }
  internal::CopyFromLine(into, to, data + piece, size - first - piece);
  to += size - first - piece;
  // A space at the end goes.
  if (line.cleaned[size - 1] == ' ') --to;
  into.length = static_cast<std::uint8_t>(to);
  return true;
}

}  // namespace listhop::reformat
