// Sixteen bytes of text looked at in one step. GCC and clang compile the
// vector comparisons to SIMD instructions where the machine has them and to
// plain code elsewhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace listhop::text {

using ByteBlock = unsigned char __attribute__((vector_size(16)));

inline ByteBlock LoadByteBlock(const char* at) {
  ByteBlock block;
  std::memcpy(&block, at, sizeof block);
  return block;
}

// The outcome of a comparison per byte (0xFF or 0) as sixteen bits, bit k
// for byte k.
template <typename Comparison>
std::uint32_t Bits(Comparison compared) {
  static_assert(sizeof compared == 16);
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(std::bit_cast<__m128i>(compared)));
#else
  // Each byte of a word keeps one bit of its own, bit k of byte k; the
  // multiplication gathers the eight in the top byte.
  std::uint64_t words[2];
  std::memcpy(words, &compared, sizeof words);
  std::uint32_t bits = 0;
  for (int half = 0; half < 2; ++half) {
    std::uint64_t word = words[half];
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::uint64_t gathered = ((word & 0x8040201008040201u) * 0x0101010101010101u) >> 56;
    bits |= static_cast<std::uint32_t>(gathered) << (8 * half);
  }
  return bits;
#endif
}

// Copies `size` bytes, sizeof(Word) to twice that many, in two moves that
// may overlap.
template <typename Word>
void CopyOverlapping(char* to, const char* from, std::size_t size) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// Copies the `size` bytes of a short text between buffers that do not
// overlap: sixteen at a time, the last block ending where the text ends, so
// that no byte past either end is touched. GCC turns a memcpy of a size it
// knows to be below 256 into "rep movs", which costs more than the copy on
// the lines of a list.
inline void CopyShortText(char* to, const char* from, std::size_t size) {
  if (size >= 16) {
    std::size_t at = 0;
    for (; size - at > 16; at += 16) std::memcpy(to + at, from + at, 16);
    std::memcpy(to + size - 16, from + size - 16, 16);
  } else if (size >= 8) {
    CopyOverlapping<std::uint64_t>(to, from, size);
  } else if (size >= 4) {
    CopyOverlapping<std::uint32_t>(to, from, size);
  } else {
    for (std::size_t k = 0; k < size; ++k) to[k] = from[k];
  }
}

// Index of the lowest bit set among the sixteen of `bits`, or 16.
inline std::size_t FirstSet(std::uint32_t bits) { return static_cast<std::size_t>(std::countr_zero(bits | 0x10000u)); }

}  // namespace listhop::text
