// One character of a UTF-8 text at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace listhop::text {

// A byte that begins no valid UTF-8 sequence.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// The character that begins at `at` (< text.size()) and its length in
// bytes; kNotUtf8 and 1 for a byte that begins no valid sequence (an
// overlong form, a surrogate, beyond U+10FFFF, cut short).
char32_t NextUtf8(std::string_view text, std::size_t at, std::size_t& length);

}  // namespace listhop::text
