/*
 * Decodes one character by its lead byte, which sets the count of bytes, the first bits of the
 * value and the range allowed for the second byte. A failure leaves `length` at 1, so a caller
 * that steps by it goes on with the very next byte.
 */
#include "text/utf8_char.h"

namespace listhop::text {

char32_t NextUtf8(std::string_view text, std::size_t at, std::size_t& length) {
  length = 1;
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return lead;
  std::size_t count;
  char32_t value;
  // The first byte after the lead is narrower after some leads: no overlong
  // form, no surrogate, nothing beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kNotUtf8;
  }
  if (text.size() - at < count) return kNotUtf8;
  for (std::size_t i = 1; i < count; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if (next < low || next > high) return kNotUtf8;
    // Only the second byte has a narrowed range: E0 80 80 already fails at the first 80, below A0.
    low = 0x80;
    high = 0xBF;
    value = value << 6 | (next & 0x3F);
  }
  length = count;
  return value;
}

}  // namespace listhop::text
