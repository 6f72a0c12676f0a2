/*
 * Parses in one pass from left to right: blanks, sign, base mark, digits. The digits gather in an
 * unsigned 64-bit magnitude and the sign is applied at the end, so that -2147483648 can be read
 * too.
 */
#include "text/read_whole_number.h"

namespace listhop::text {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

WholeNumber Fail(std::size_t index) { return {0, index + 1}; }

}  // namespace

WholeNumber ReadWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;

  std::size_t firstDigit = i;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (hex) {
      int d = HexDigit(text[i]);
      if (d < 0) return Fail(i);
      magnitude = ((magnitude << 4) | static_cast<unsigned>(d)) & 0xFFFFFFFFu;
    } else {
      if (text[i] < '0' || text[i] > '9') return Fail(i);
      magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
      // Checked after each digit, so the magnitude cannot overflow however long the text is.
      // 2147483648 itself passes here, as it still fits with a "-".
      if (magnitude > 2147483648u) return Fail(i);
    }
  }
  if (i == firstDigit) return Fail(i);

  std::uint32_t low = static_cast<std::uint32_t>(magnitude);
  if (negative) {
    if (low == 0) return Fail(text.size());
    low = 0u - low;
  } else if (!hex && magnitude > 2147483647u) {
    // Only 2147483648 without a "-" gets here; the error position is its last digit.
    return Fail(text.size() - 1);
  }
  return {static_cast<std::int32_t>(low), 0};
}

}  // namespace listhop::text
