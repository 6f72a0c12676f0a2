// A text of at most N single-byte characters that cuts instead of refusing.
// Positions count from 1, as in the list formats it describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/byte_block.h"

namespace listhop::text {

template <std::size_t N>
struct BoundedString {
  static_assert(N >= 1 && N <= 255, "a BoundedString holds 1 to 255 characters");
  static constexpr std::size_t kCapacity = N;

  // Only chars[0, length) hold text: the rest is never read, so neither
  // construction nor a copy spends stores on it.
  std::uint8_t length = 0;
  char chars[N];

  BoundedString() {}                                      // not "= default", which would have T() zero all of chars
  BoundedString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose
  BoundedString(const BoundedString& other) : length(other.length) { std::memcpy(chars, other.chars, length); }
  BoundedString& operator=(const BoundedString& other) {
    if (this != &other) {
      length = other.length;
      std::memcpy(chars, other.chars, length);
    }
    return *this;
  }

  std::size_t size() const { return length; }
  bool empty() const { return length == 0; }
  std::string_view view() const { return {chars, length}; }
  const char* data() const { return chars; }

  // Character at 1-based position `pos`; the caller keeps pos within 1..size().
  unsigned char At(std::size_t pos) const { return static_cast<unsigned char>(chars[pos - 1]); }
  unsigned char Last() const { return At(length); }

  void Clear() { length = 0; }

  void Assign(std::string_view text) {
    length = 0;
    Append(text);
  }

  // Appends as much of `text` as fits; the rest is dropped.
  void Append(std::string_view text) {
    std::size_t room = N - length;
    std::size_t n = text.size() < room ? text.size() : room;
    CopyShortText(chars + length, text.data(), n);
    length = static_cast<std::uint8_t>(length + n);
  }

  void Append(char c) {
    if (length < N) chars[length++] = c;
  }

  // 1-based position of the first occurrence of `needle`, or 0.
  std::size_t Pos(std::string_view needle) const {
    if (needle.empty()) return 0;
    std::size_t found = view().find(needle);
    return found == std::string_view::npos ? 0 : found + 1;
  }

  friend bool operator==(const BoundedString& a, const BoundedString& b) { return a.view() == b.view(); }
};

// The longest text a line or a working value holds.
using Line = BoundedString<255>;

}  // namespace listhop::text
