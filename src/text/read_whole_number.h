// Reads a whole number the way the list formats and settings write one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace listhop::text {

struct WholeNumber {
  std::int32_t value = 0;
  // 0 on success, else the 1-based position of the first character that
  // does not fit (length + 1 when the text ends too early).
  std::size_t errorPosition = 0;

  bool ok() const { return errorPosition == 0; }
};

// Leading blanks (code 32 only), an optional sign, then "$" and hex digits or
// decimal digits, and nothing after them. Decimal values must fit 32 bits;
// hex values keep their low 32 bits. A "-" with a zero value fails.
WholeNumber ReadWholeNumber(std::string_view text);

}  // namespace listhop::text
