#include "text/printable.h"

namespace listhop::text {

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    const auto next = i + 1 < shown.size() ? static_cast<unsigned char>(shown[i + 1]) : 0;
    if (c < 32 || c == 127) {
      shown[i] = '?';
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080 to U+009F, the C1 controls in UTF-8: one "?" for the two bytes.
      shown.replace(i, 2, "?");
    } else if (c >= 0x80 && c <= 0x9F) {
      // A lone byte of the C1 range (0x9B starts a terminal command), or the
      // tail byte of a UTF-8 character, which the character's lead byte
      // before it shows.
      bool tail = false;
      for (std::size_t back = i; back > 0 && i - back < 3; --back) {
        const auto lead = static_cast<unsigned char>(shown[back - 1]);
        if (lead >= 0xC0) {
          const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
          tail = i - (back - 1) < length;
          break;
        }
        if (lead < 0x80) break;
      }
      if (!tail) shown[i] = '?';
    }
  }
  return shown;
}

}  // namespace listhop::text
