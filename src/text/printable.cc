#include "text/printable.h"

#include "text/utf8_char.h"

namespace listhop::text {

namespace {

// The characters that work on how a line shows rather than showing
// themselves: the C1 controls, the line and paragraph separators, and the
// format characters (Unicode's class Cf), among them the marks that turn
// text right to left, so that a name could show as another.
bool WorksOnTheLine(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x80, 0x9F},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},
      {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
  };
  for (const Range& range : kRanges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    const char32_t character = c < 0x80 ? c : NextUtf8(text, i, length);
    if (c < 32 || c == 127 || (character != kNotUtf8 && WorksOnTheLine(character)) ||
        (character == kNotUtf8 && c <= 0x9F)) {
      // A lone byte of the C1 range too: 0x9B starts a terminal command.
      shown += '?';
    } else {
      shown.append(text.substr(i, length));
    }
    i += length;
  }
  return shown;
}

}  // namespace listhop::text
