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

// Bit k set where byte k of `bytes`, shifted down by `shift`, must not be
// taken over as it stands by the block copy in AppendCleaned: a code that
// cleaning may change (only codes 32 to 168 are taken as they stand, though
// a few more are retained) or a space right behind a space, the one before
// byte 0 included when `spaceBefore`. The bits from 16 - `shift` up are set.
std::uint32_t BytesToClean(text::ByteBlock bytes, unsigned shift, bool spaceBefore) {
  std::uint32_t plain = text::Bits((bytes >= 32) & (bytes <= 168)) >> shift;
  std::uint32_t spaces = text::Bits(bytes == ' ') >> shift;
  return ~plain | (spaces & ((spaces << 1) | (spaceBefore ? 1u : 0u)));
}

// The text from `from` on comes out of cleaning as it stands: it holds
// only codes 32 to 168, no two spaces in a row and no space at its end.
// Most description text does. Looks at blocks of sixteen bytes only, the
// last one ending where the text ends, so `text` must hold sixteen bytes.
bool TakenAsItStands(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::uint32_t changed = 0;
  std::uint32_t spaceBefore = 0;
  std::size_t at = from;
  for (; size - at >= 16; at += 16) {
    text::ByteBlock bytes = text::LoadByteBlock(data + at);
    std::uint32_t plain = text::Bits((bytes >= 32) & (bytes <= 168));
    std::uint32_t spaces = text::Bits(bytes == ' ');
    changed |= (~plain & 0xFFFF) | (spaces & ((spaces << 1) | spaceBefore));
    spaceBefore = spaces >> 15;
  }
  if (at < size) {
    const auto shift = static_cast<unsigned>(16 - (size - at));
    text::ByteBlock bytes = text::LoadByteBlock(data + size - 16);
    std::uint32_t plain = text::Bits((bytes >= 32) & (bytes <= 168)) >> shift;
    std::uint32_t spaces = text::Bits(bytes == ' ') >> shift;
    changed |= (~plain & (0xFFFFu >> shift)) | (spaces & ((spaces << 1) | spaceBefore));
  }
  return changed == 0 && data[size - 1] != ' ';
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
  // Continuation lines start with a long run of spaces and a "|": skipped
  // sixteen bytes at a time, and whatever cleaning turns into a space one
  // by one.
  while (size - i >= 16) {
    text::ByteBlock bytes = text::LoadByteBlock(text.data() + i);
    std::size_t skipped = text::FirstSet(~text::Bits(bytes == ' '));
    i += skipped;
    if (skipped < 16) break;
  }
  while (i < size && (Cleaned(text[i]) == ' ' || text[i] == '|')) ++i;
  if (i == size) return;
  if (size >= 16 && TakenAsItStands(text, i)) {
    if (withSpace) into.Append(' ');
    into.Append(text.substr(i));
    return;
  }
  constexpr std::size_t kCapacity = text::Line::kCapacity;
  if (withSpace) into.Append(' ');
  char* chars = into.chars + into.size();
  const std::size_t room = kCapacity - into.size();
  std::size_t n = 0;
  bool lastWasSpace = false;
  while (i < size && n < room) {
    // The bytes before the first that needs cleaning are copied in one
    // step: sixteen at a time, and the last few from a block that ends
    // where the text ends, so that no byte past it is read.
    if (room - n >= 16 && size >= 16) {
      const std::size_t left = size - i;
      std::size_t plain;
      if (left >= 16) {
        plain = text::FirstSet(BytesToClean(text::LoadByteBlock(text.data() + i), 0, lastWasSpace));
        std::memcpy(chars + n, text.data() + i, 16);
      } else {
        const auto shift = static_cast<unsigned>(16 - left);
        plain = text::FirstSet(BytesToClean(text::LoadByteBlock(text.data() + size - 16), shift, lastWasSpace));
        text::CopyShortText(chars + n, text.data() + i, plain);
      }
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

void CleanUnusual(text::ClassifiedLine& line, char (&buffer)[256]) {
  std::memcpy(buffer, line.text.data(), sizeof buffer);
  for (text::Mask128 unusual = line.unusual; unusual != 0; unusual &= unusual - 1) {
    const std::size_t k = text::LowestSet(unusual);
    buffer[k] = Cleaned(buffer[k]);
    if (buffer[k] == ' ') line.spaces |= text::Mask128{1} << k;
  }
  line.cleaned = buffer;
}

}  // namespace listhop::reformat
