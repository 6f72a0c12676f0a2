#include "reformat/clean_description.h"

#include <cstdint>
#include <cstring>

#include "text/byte_block.h"

namespace listhop::reformat {

namespace {

// Each code as cleaning writes it: a retained code as it is, any other code
// as a space.
constexpr std::array<char, 256> kCleaned = [] {
  std::array<char, 256> cleaned{};
  for (std::size_t c = 0; c < 256; ++c) cleaned[c] = kRetainedCharacters[c] ? static_cast<char>(c) : ' ';
  return cleaned;
}();

char Cleaned(char c) { return kCleaned[static_cast<unsigned char>(c)]; }

// The bytes among the sixteen at `at` that the block copy in AppendCleaned
// must not take over as they are: codes that cleaning may change (only
// codes 32 to 168 are taken as they stand, though a few more are retained)
// and spaces right behind a space, the one before the block included when
// `spaceBefore`.
text::ByteMask BytesToClean(const char* at, bool spaceBefore) {
  text::ByteBlock bytes = text::LoadByteBlock(at);
  text::ByteMask plain = text::ToByteMask((bytes >= 32) & (bytes <= 168));
  text::ByteMask spaces = text::ToByteMask(bytes == ' ');
  std::uint64_t firstBefore = spaceBefore ? 0xFF : 0;
  return {~plain.low | (spaces.low & ((spaces.low << 8) | firstBefore)),
          ~plain.high | (spaces.high & ((spaces.high << 8) | (spaces.low >> 56)))};
}

// How many of the sixteen bytes at `at` are spaces before the first other
// byte.
std::size_t LeadingSpaces(const char* at) {
  text::ByteMask spaces = text::ToByteMask(text::LoadByteBlock(at) == ' ');
  return text::FirstSet({~spaces.low, ~spaces.high});
}

}  // namespace

text::Line CleanDescription(std::string_view text) {
  text::Line out;
  AppendCleaned(text, out, false);
  return out;
}

void AppendCleaned(std::string_view text, text::Line& into, bool withSpace) {
  // One pass: leading spaces and "|" are skipped until the first other
  // character; after it, every character is stored, but the end moves on
  // past a space only when a non-space stands before it.
  const std::size_t size = text.size();
  std::size_t i = 0;
  // Continuation lines start with a long run of spaces: counted sixteen
  // bytes at a time.
  while (size - i >= 16) {
    std::size_t spaces = LeadingSpaces(text.data() + i);
    i += spaces;
    if (spaces < 16) break;
  }
  while (i < size && (Cleaned(text[i]) == ' ' || text[i] == '|')) ++i;
  if (i == size) return;
  constexpr std::size_t kCapacity = text::Line::kCapacity;
  if (withSpace) into.Append(' ');
  char* chars = into.chars + into.size();
  const std::size_t room = kCapacity - into.size();
  std::size_t n = 0;
  bool lastWasSpace = false;
  while (i < size && n < room) {
    // Sixteen bytes are copied in one step, and the end moves on over those
    // of them before the first that needs cleaning. The last few bytes of
    // the text are taken from a copy padded with zero bytes, which always
    // need cleaning, so the step never passes the end.
    if (room - n >= 16) {
      const char* at = text.data() + i;
      char padded[16] = {};
      if (size - i < 16) {
        std::memcpy(padded, at, size - i);
        at = padded;
      }
      std::size_t plain = text::FirstSet(BytesToClean(at, lastWasSpace));
      std::memcpy(chars + n, at, 16);
      n += plain;
      i += plain;
      if (plain != 0) lastWasSpace = text[i - 1] == ' ';
      if (plain == 16) continue;
      if (i == size) break;
    }
    char c = Cleaned(text[i++]);
    bool isSpace = c == ' ';
    chars[n] = c;
    n += !(isSpace && lastWasSpace);
    lastWasSpace = isSpace;
  }
  // A space at the end is trimmed, unless the text was cut where it stands
  // and more of it follows.
  if (n > 0 && chars[n - 1] == ' ') {
    while (i < size && Cleaned(text[i]) == ' ') ++i;
    if (i == size) --n;
  }
  into.length = static_cast<std::uint8_t>(into.size() + n);
}

}  // namespace listhop::reformat
