// Checks bytes as UTF-8, one block after the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace listhop::text {

struct Utf8Scan {
  bool invalid = false;
  bool multiByte = false;  // a multi-byte sequence was seen
  // Bytes the last sequence still needs, and the range of the next one
  // (narrower after some lead bytes: no overlong form, no surrogate, nothing
  // beyond U+10FFFF).
  std::uint8_t pending = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

// Goes on with the next `size` bytes; once invalid, looks at nothing more.
void ScanUtf8(Utf8Scan& scan, const char* data, std::size_t size);
// The bytes scanned are valid UTF-8 to their end and hold at least one
// multi-byte sequence: text that is not plain ASCII.
bool IsUtf8WithMultiByte(const Utf8Scan& scan);

}  // namespace listhop::text
