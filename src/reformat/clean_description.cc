#include "reformat/clean_description.h"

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

}  // namespace

text::Line CleanDescription(std::string_view text) {
  text::Line out;
  // One pass: leading spaces and "|" are skipped until the first other
  // character; after it, every character is stored, but the end moves on
  // past a space only when a non-space stands before it.
  std::size_t i = 0;
  // Continuation lines start with a long run of spaces: eight at a time.
  while (text.size() - i >= 8 && text.compare(i, 8, "        ") == 0) i += 8;
  while (i < text.size() && (Cleaned(text[i]) == ' ' || text[i] == '|')) ++i;
  char* chars = out.chars;
  std::size_t n = 0;
  bool lastWasSpace = false;
  for (; i < text.size() && n < text::Line::kCapacity; ++i) {
    char c = Cleaned(text[i]);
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
