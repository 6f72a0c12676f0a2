#include "reformat/clean_description.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace listhop::reformat {

namespace {

// Each code as cleaning writes it: a retained code as it is, any other code
// as a space.
constexpr std::array<char, 256> kCleaned = [] {
  std::array<char, 256> cleaned{};
  for (std::size_t c = 0; c < 256; ++c) cleaned[c] = RetainedCharacters[c] ? static_cast<char>(c) : ' ';
  return cleaned;
}();

char Cleaned(char c) { return kCleaned[static_cast<unsigned char>(c)]; }

// True when the eight bytes at `at` are all codes 32 to 127, which cleaning
// keeps, and no two neighbours among them are spaces: such a block is copied
// as it is. Per byte b of the word: b - 32 borrows into the top bit when
// b < 32, and b has it when above 127. For the codes kept, b ^ 32 is 0 only
// for a space, so (b ^ 32) + 127 lacks the top bit only there.
bool IsPlainBlock(const char* at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if (((word - 32 * kOnes) | word) & kHighBits) return false;
  std::uint64_t spaces = ~((word ^ (32 * kOnes)) + 127 * kOnes) & kHighBits;
  return (spaces & (spaces << 8)) == 0;
}

// How many of the eight bytes at `at` are spaces before the first other
// byte. Read as a word whose lowest byte is the first in memory, spaces are
// the zero bytes of word ^ 0x2020...
std::size_t LeadingSpaces(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return static_cast<std::size_t>(std::countr_zero(word ^ 0x2020202020202020)) / 8;
}

}  // namespace

text::Line CleanDescription(std::string_view text) {
  text::Line out;
  // One pass: leading spaces and "|" are skipped until the first other
  // character; after it, every character is stored, but the end moves on
  // past a space only when a non-space stands before it.
  std::size_t i = 0;
  // Continuation lines start with a long run of spaces: counted eight
  // bytes at a time.
  while (text.size() - i >= 8) {
    std::size_t spaces = LeadingSpaces(text.data() + i);
    i += spaces;
    if (spaces < 8) break;
  }
  while (i < text.size() && (Cleaned(text[i]) == ' ' || text[i] == '|')) ++i;
  char* chars = out.chars;
  constexpr std::size_t kCapacity = text::Line::kCapacity;
  std::size_t n = 0;
  bool lastWasSpace = false;
  while (i < text.size() && n < kCapacity) {
    if (text.size() - i >= 8 && kCapacity - n >= 8 && IsPlainBlock(text.data() + i) &&
        !(lastWasSpace && text[i] == ' ')) {
      std::memcpy(chars + n, text.data() + i, 8);
      n += 8;
      i += 8;
      lastWasSpace = text[i - 1] == ' ';
      continue;
    }
    char c = Cleaned(text[i++]);
    bool isSpace = c == ' ';
    chars[n] = c;
    n += !(isSpace && lastWasSpace);
    lastWasSpace = isSpace;
  }
  if (n > 0 && chars[n - 1] == ' ') --n;
  out.length = static_cast<std::uint8_t>(n);
  return out;
}

}  // namespace listhop::reformat
