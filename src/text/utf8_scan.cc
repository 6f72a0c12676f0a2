/*
 * Validates a text that may arrive in pieces: ScanUtf8 keeps in the Utf8Scan what a cut sequence
 * still needs, so the next call can go on in the middle of it. IsUtf8WithMultiByte gives the
 * answer after the last piece.
 */
#include "text/utf8_scan.h"

#include "text/byte_block.h"

namespace listhop::text {

namespace {

bool AllAscii(const char* at) {
  const ByteBlock bytes = LoadByteBlock(at);
  return Bits(bytes > 0x7F) == 0;
}

bool AllAscii64(const char* at) {
  // The OR keeps a high bit that is set in any of the 64 bytes, so one comparison covers them.
  const ByteBlock bytes = LoadByteBlock(at) | LoadByteBlock(at + 16) | LoadByteBlock(at + 32) | LoadByteBlock(at + 48);
  return Bits(bytes > 0x7F) == 0;
}

}  // namespace

void ScanUtf8(Utf8Scan& scan, const char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && !scan.invalid) {
    // Runs of ASCII, sixty-four bytes at a time, then sixteen.
    if (scan.pending == 0 && size - i >= 64 && AllAscii64(data + i)) {
      i += 64;
      continue;
    }
    // Skipped only between sequences: an ASCII byte inside one has to reach the range check below
    // and fail there.
    if (scan.pending == 0 && size - i >= 16 && AllAscii(data + i)) {
      i += 16;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(data[i++]);
    if (scan.pending > 0) {
      if (c < scan.low || c > scan.high) {
        scan.invalid = true;
      } else {
        --scan.pending;
        scan.low = 0x80;
        scan.high = 0xBF;
      }
    } else if (c >= 0x80) {
      if (c < 0xC2 || c > 0xF4) {
        scan.invalid = true;
      } else {
        scan.multiByte = true;
        scan.pending = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        scan.low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        scan.high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      }
    }
  }
}

// A sequence still pending means that the text ended inside a character.
bool IsUtf8WithMultiByte(const Utf8Scan& scan) { return !scan.invalid && scan.pending == 0 && scan.multiByte; }

}  // namespace listhop::text
