// The least that a filter handling each line on its own costs, for the
// benchmarks: standard input is copied to standard output through 64 KiB
// buffers, each line's end found by memchr and the line copied by memcpy
// into the output buffer. It changes nothing.
//
//   line_copier < LIST > OUT
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

char input[65536];
char output[65536];

bool WriteAll(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(1, bytes, size);
    if (done < 0) return false;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Copies the input's lines; false when a read or write failed.
bool CopyLines() {
  std::size_t have = 0;
  std::size_t used = 0;
  for (;;) {
    const ssize_t got = read(0, input + have, sizeof input - have);
    if (got < 0) return false;
    have += static_cast<std::size_t>(got);
    std::size_t start = 0;
    while (const void* lf = std::memchr(input + start, '\n', have - start)) {
      const std::size_t size = static_cast<std::size_t>(static_cast<const char*>(lf) - input) + 1 - start;
      if (used + size > sizeof output) {
        if (!WriteAll(output, used)) return false;
        used = 0;
      }
      std::memcpy(output + used, input + start, size);
      used += size;
      start += size;
    }
    // At the end, or with the buffer full of one line, what is left goes
    // out as it stands.
    if (got == 0 || (start == 0 && have == sizeof input)) {
      if (!WriteAll(output, used) || !WriteAll(input + start, have - start)) return false;
      if (got == 0) return true;
      used = 0;
      have = start = 0;
    }
    std::memmove(input, input + start, have - start);
    have -= start;
  }
}

}  // namespace

int main() {
  if (CopyLines()) return 0;
  std::perror("line_copier");
  return 1;
}
