// Sixteen bytes of text looked at in one step. GCC and clang compile the
// vector comparisons to SIMD instructions where the machine has them and to
// plain code elsewhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace listhop::text {

using ByteBlock = unsigned char __attribute__((vector_size(16)));

inline ByteBlock LoadByteBlock(const char* at) {
  ByteBlock block;
  std::memcpy(&block, at, sizeof block);
  return block;
}

// The outcome of a comparison per byte, 0xFF or 0, as two words in which
// byte k of the block is bits 8k to 8k + 7: the lowest bits come first.
struct ByteMask {
  std::uint64_t low;
  std::uint64_t high;
};

template <typename Comparison>
ByteMask ToByteMask(Comparison compared) {
  static_assert(sizeof compared == 16);
  ByteMask mask;
  std::memcpy(&mask.low, &compared, 8);
  std::memcpy(&mask.high, reinterpret_cast<const char*>(&compared) + 8, 8);
  if constexpr (std::endian::native == std::endian::big) {
    mask.low = __builtin_bswap64(mask.low);
    mask.high = __builtin_bswap64(mask.high);
  }
  return mask;
}

inline bool AnySet(ByteMask mask) { return (mask.low | mask.high) != 0; }

// Index of the first byte set in `mask`, or 16.
inline std::size_t FirstSet(ByteMask mask) {
  if (mask.low != 0) return static_cast<std::size_t>(std::countr_zero(mask.low)) / 8;
  if (mask.high != 0) return 8 + static_cast<std::size_t>(std::countr_zero(mask.high)) / 8;
  return 16;
}

}  // namespace listhop::text
