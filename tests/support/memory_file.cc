/*
 * Backs a TextFile with a temporary file unlinked at once, so reads and writes use a real
 * descriptor and the bytes vanish when it closes.
 */
#include "support/memory_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace listhop::testing {

MemoryFile::MemoryFile(const std::string& bytes) {
  // A file with no name left: as anonymous as a POSIX system makes one.
  char name[] = "/tmp/listhop-memory-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  unlink(name);
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write failed");
  }
  // The write left the offset at the end, where a reader would find nothing.
  lseek(fd, 0, SEEK_SET);
  platform::Attach(file, HandleOf(fd));
}

MemoryFile::~MemoryFile() { close(FdOf(file.handle)); }

std::string MemoryFile::Contents() {
  platform::FlushBuffer(file);
  std::string out;
  char buffer[4096];
  ssize_t n;
  off_t offset = 0;
  // pread takes its own offset, so the position the TextFile writes at does not move.
  while ((n = pread(FdOf(file.handle), buffer, sizeof buffer, offset)) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

}  // namespace listhop::testing
