// Sixteen bytes of text looked at in one step. GCC and clang compile the
// vector comparisons to SIMD instructions where the machine has them and to
// plain code elsewhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// One bit for each of 128 bytes, bit k for byte k.
__extension__ typedef unsigned __int128 Mask128;

// Bits 0 to n - 1 set, n from 0 to 128.
inline Mask128 LowBits(std::size_t n) { return n >= 128 ? ~Mask128{0} : (Mask128{1} << n) - 1; }

// Index of the lowest bit set, or 128.
inline std::size_t LowestSet(Mask128 bits) {
  const auto low = static_cast<std::uint64_t>(bits);
  const auto high = static_cast<std::uint64_t>(bits >> 64);
  return static_cast<std::size_t>(low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(high));
}

// A line of the common kind: fewer than 128 characters, none of them a
// code that StopsLine, at the start of 256 readable bytes (so 128 bytes may
// be read from any of its positions), with the places of its spaces and of
// its other codes outside 32 to 168, bit k for character k. Most of its
// work then needs no loop over its bytes. `cleaned` is where its bytes are
// read for cleaning: its own text, or a copy that cleaning's spaces stand
// in (the spaces mask then counts them too).
struct ClassifiedLine {
  std::string_view text;
  Mask128 spaces;
  Mask128 unusual;
  const char* cleaned;
};

// The places of the codes outside 32 to 168 and of the spaces among the
// 128 bytes at a line's start, bit k of the 64-bit halves for byte k: of
// the first 80 bytes only where one of them is outside 32 to 168, as most
// lines end within 80 bytes; of all 128 otherwise.
struct BlockMasks {
  std::uint64_t other[2];
  std::uint64_t spaces[2];

  Mask128 Other() const { return Mask128{other[1]} << 64 | other[0]; }
  Mask128 Spaces() const { return Mask128{spaces[1]} << 64 | spaces[0]; }
};

// Bit k set where byte k of `bytes` is a code outside 32 to 168.
inline std::uint32_t OtherBits(ByteBlock bytes) {
  using SignedBlock = signed char __attribute__((vector_size(16)));
  // Shifted by 96, codes 32 to 168 are the signed bytes up to 8.
  const auto shifted = std::bit_cast<SignedBlock>(static_cast<ByteBlock>(bytes + 96));
  return Bits(shifted > 8);
}

// BlockMasks of the 128 bytes at `at`, the start of 256 readable ones.
inline BlockMasks ClassifyBlocks(const char* at) {
  BlockMasks masks{};
  auto classify = [&](int k) {
    const ByteBlock bytes = LoadByteBlock(at + 16 * k);
    const int shift = 16 * (k % 4);
    masks.other[k / 4] |= std::uint64_t{OtherBits(bytes)} << shift;
    masks.spaces[k / 4] |= std::uint64_t{Bits(bytes == ' ')} << shift;
  };
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k) classify(k);
  if (masks.other[0] == 0 && (masks.other[1] & 0xFFFF) == 0) {
#pragma GCC unroll 3
    for (int k = 5; k < 8; ++k) classify(k);
  }
  return masks;
}

// Index of the first code outside 32 to 168, or 128: worked out on the
// halves of 64 bits, which takes GCC fewer steps than the same on 128.
inline std::size_t FirstOther(const BlockMasks& masks) {
  return masks.other[0] != 0 ? std::countr_zero(masks.other[0]) : 64 + std::countr_zero(masks.other[1]);
}

// Sets `line` to the `size` bytes at `at`, codes 32 to 168 only, where
// `size` is FirstOther(masks), below 128.
inline void SetPlainLine(const char* at, std::size_t size, const BlockMasks& masks, ClassifiedLine& line) {
  const std::uint64_t* other = masks.other;
  const bool endsLow = other[0] != 0;
  const std::uint64_t lowSpaces = masks.spaces[0] & (endsLow ? ~other[0] & (other[0] - 1) : ~std::uint64_t{0});
  const std::uint64_t highSpaces = endsLow ? 0 : masks.spaces[1] & ~other[1] & (other[1] - 1);
  line.text = std::string_view(at, size);
  line.spaces = Mask128{highSpaces} << 64 | lowSpaces;
  line.unusual = 0;
  line.cleaned = at;
}

// The codes at which a line of the common kind ends: its line ends (CR, LF
// and code 26) and NUL, which only the general way reads. Any other code
// below 32 is one of its characters, as a tab is.
inline bool StopsLine(unsigned char c) {
  constexpr std::uint32_t kStops = 1u << 0 | 1u << '\n' | 1u << '\r' | 1u << 26;
  return c < 32 && ((kStops >> c) & 1) != 0;
}

// Bit k set where byte k of `bytes` is a code that StopsLine.
inline std::uint32_t StopBits(ByteBlock bytes) {
  return Bits((bytes == 0) | (bytes == '\n') | (bytes == '\r') | (bytes == 26));
}

// Sets `line` for the bytes at `at` whose first code outside 32 to 168, by
// `other` and `spaces` (a BlockMasks' Other() and Spaces()), is not one that
// StopsLine: the line ends at the first that is, looked for a block at a
// time, as such a line may hold many codes outside 32 to 168. False where
// none is among the 128 bytes.
inline bool ClassifyUnusualLine(const char* at, Mask128 other, Mask128 spaces, ClassifiedLine& line) {
  // Only the first 80 bytes were classified where one of them is outside
  // 32 to 168: the other 48 here, where the line goes on past them.
  const bool whole = (other & LowBits(80)) == 0;
  std::size_t size = 128;
  for (int k = 0; k < 8; ++k) {
    const ByteBlock bytes = LoadByteBlock(at + 16 * k);
    if (k >= 5 && !whole) {
      other |= Mask128{OtherBits(bytes)} << (16 * k);
      spaces |= Mask128{Bits(bytes == ' ')} << (16 * k);
    }
    const std::uint32_t stops = StopBits(bytes);
    if (stops != 0) {
      size = 16 * static_cast<std::size_t>(k) + static_cast<std::size_t>(std::countr_zero(stops));
      break;
    }
  }
  if (size == 128) return false;
  line.text = std::string_view(at, size);
  line.spaces = spaces & LowBits(size);
  line.unusual = other & LowBits(size);
  line.cleaned = at;
  return true;
}

// Copies 128 bytes, of which the caller needs only the first few: a fixed
// number of moves and no branch, where both ends have room for them. The
// bytes past those needed may never have been written (a text's characters
// past its length are left unset); they are copied, never looked at, so
// GCC's warning that they may be unset is off for these copies.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline void CopyBlock128(char* to, const char* from) {
#pragma GCC unroll 8
  for (int k = 0; k < 128; k += 16) std::memcpy(to + k, from + k, 16);
}

// CopyBlock128 for a text of `size` bytes, at most 128: the first 64 bytes
// only where that covers it, as most pieces of a line are that short.
inline void CopyBlocks(char* to, const char* from, std::size_t size) {
#pragma GCC unroll 4
  for (int k = 0; k < 64; k += 16) std::memcpy(to + k, from + k, 16);
  if (size > 64) {
#pragma GCC unroll 4
    for (int k = 64; k < 128; k += 16) std::memcpy(to + k, from + k, 16);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace listhop::text
