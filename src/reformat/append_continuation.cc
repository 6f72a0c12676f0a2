#include "reformat/append_continuation.h"

#include <cstdint>

#include "reformat/clean_description.h"
#include "text/byte_block.h"

namespace listhop::reformat {

namespace {

constexpr std::size_t kMarkerColumn = 34;
// Shorter lines are never info lines, whatever they hold.
constexpr std::size_t kShortestInfoLine = 41;

// The first characters of the markers.
constexpr std::array<bool, 256> kMarkerStarts = [] {
  std::array<bool, 256> starts{};
  for (std::string_view marker : kInfoLineMarkers) starts[static_cast<unsigned char>(marker[0])] = true;
  return starts;
}();

// The marker that begins in kMarkerColumn, or none (empty). Most lines hold
// none there, which the first character shows. At most one matches, as no
// two markers begin alike but the two "Uploaded", which differ there.
std::string_view MarkerAtColumn(std::string_view line) {
  if (line.size() < kShortestInfoLine || !kMarkerStarts[static_cast<unsigned char>(line[kMarkerColumn - 1])]) return {};
  std::string_view atColumn = line.substr(kMarkerColumn - 1);
  for (std::string_view marker : kInfoLineMarkers) {
    if (atColumn[0] == marker[0] && atColumn.starts_with(marker)) return marker;
  }
  return {};
}

// The first occurrence of a marker begins exactly in kMarkerColumn.
bool IsInfoLine(std::string_view line) {
  std::string_view marker = MarkerAtColumn(line);
  return !marker.empty() && line.find(marker) == kMarkerColumn - 1;
}

// The markers' first characters fall into distinct slots of eight by their
// low three bits ("(" 0, "D" 4, "U" 5, "F" 6): the slot of the character
// in kMarkerColumn, not a table, picks the one block to compare with.
constexpr std::size_t MarkerSlot(unsigned char c) { return c & 7; }
constexpr bool MarkerSlotsAreDistinct() {
  for (std::string_view a : kInfoLineMarkers) {
    for (std::string_view b : kInfoLineMarkers) {
      if (a[0] != b[0] && MarkerSlot(static_cast<unsigned char>(a[0])) == MarkerSlot(static_cast<unsigned char>(b[0])))
        return false;
    }
  }
  return true;
}
static_assert(MarkerSlotsAreDistinct());

// The markers as blocks to compare sixteen bytes with: the text's bytes OR
// `folded` against `chars`. Past a marker's end both are 0xFF, which any
// byte matches. The two "Uploaded" differ only in the case of one letter,
// which `folded` (0x20 there) takes as either. A slot of no marker starts
// with a NUL, which no classified line holds.
struct MarkerBlock {
  text::ByteBlock chars;
  text::ByteBlock folded;
};
const std::array<MarkerBlock, 8> kMarkerBlocks = [] {
  std::array<MarkerBlock, 8> blocks{};
  std::array<bool, 8> used{};
  for (MarkerBlock& block : blocks) {
    block.chars = text::ByteBlock{} + 0xFF;
    block.folded = text::ByteBlock{} + 0xFF;
    block.chars[0] = 0;
    block.folded[0] = 0;
  }
  for (const std::string_view marker : kInfoLineMarkers) {
    const std::size_t slot = MarkerSlot(static_cast<unsigned char>(marker[0]));
    MarkerBlock& block = blocks[slot];
    static_assert(sizeof block.chars == 16);
    for (std::size_t i = 0; i < marker.size(); ++i) {
      const auto c = static_cast<unsigned char>(marker[i]);
      if (!used[slot]) {
        block.chars[i] = c;
        block.folded[i] = 0;
      } else if (block.chars[i] != c) {
        block.folded[i] = 0x20;
        block.chars[i] = static_cast<unsigned char>(c | 0x20);
      }
    }
    used[slot] = true;
  }
  return blocks;
}();

// A marker begins in kMarkerColumn of a classified line of 41 characters or
// more: the marker its first character allows compared sixteen bytes at
// once, with no branch on the line's text. A marker that would reach past
// the line's end does not match, as the line end is a control code.
bool HasMarkerAtColumn(const text::ClassifiedLine& line) {
  const char* at = line.text.data() + kMarkerColumn - 1;
  const text::ByteBlock bytes = text::LoadByteBlock(at);
  const MarkerBlock& marker = kMarkerBlocks[MarkerSlot(static_cast<unsigned char>(*at))];
  return text::Bits((bytes | marker.folded) == marker.chars) == 0xFFFF;
}

bool NeedsSeparator(const text::Line& pending) {
  if (pending.empty()) return true;
  unsigned char last = pending.Last();
  if (last == ' ') return false;
  if (last == '-') return pending.size() >= 2 && pending.At(pending.size() - 1) == ' ';
  return true;
}

}  // namespace

void AppendContinuation(std::string_view line, text::Line& pending, bool noStrip) {
  if (!noStrip && IsInfoLine(line)) line = line.substr(0, kMarkerColumn - 1);
  AppendCleaned(line, pending, NeedsSeparator(pending));
}

bool AppendShortContinuation(const text::ClassifiedLine& line, text::Line& pending, bool noStrip) {
  const std::size_t first = SkipLeading(line, 0);
  if (line.text.size() >= kShortestInfoLine) {
    // With only spaces and "|" before it, a marker in kMarkerColumn is the
    // first one in the line; the cut line then cleans to nothing.
    if (first < kMarkerColumn - 1) return false;
    if (!noStrip && HasMarkerAtColumn(line)) return true;
  }
  return AppendCleanedShort(line, first, pending, NeedsSeparator(pending));
}

}  // namespace listhop::reformat
