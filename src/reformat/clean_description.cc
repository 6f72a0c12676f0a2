#include "reformat/clean_description.h"

namespace listhop::reformat {

text::Line CleanDescription(std::string_view text) {
  text::Line out;
  // One pass: leading spaces and "|" are skipped until the first other
  // character; after it, a space is written only after a non-space.
  char* chars = out.chars;
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (RetainedCharacters[c] && c != ' ' && c != '|') break;
  }
  bool lastWasSpace = false;
  for (; i < text.size() && n < text::Line::kCapacity; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!RetainedCharacters[c] || c == ' ') {
      if (!lastWasSpace) chars[n++] = ' ';
      lastWasSpace = true;
    } else {
      chars[n++] = static_cast<char>(c);
      lastWasSpace = false;
    }
  }
  if (n > 0 && chars[n - 1] == ' ') --n;
  out.length = static_cast<std::uint8_t>(n);
  return out;
}

}  // namespace listhop::reformat
