#include "dos/text_file.h"

#include "dos/file_status.h"

namespace listhop::dos {

void Attach(TextFile& file, Handle handle) {
  file.handle = handle;
  file.pos = 0;
  file.end = 0;
  file.heldMarks = 0;
}

bool FillBuffer(TextFile& file) {
  file.pos = 0;
  file.end = 0;
  if (FileStatusSet()) return false;
  long n = ReadBlock(file.handle, file.buffer, kTextBufferSize);
  if (n <= 0) return false;
  file.end = static_cast<std::size_t>(n);
  return true;
}

void FlushBuffer(TextFile& file) {
  if (file.end != 0 && !FileStatusSet()) WriteBlock(file.handle, file.buffer, file.end);
  file.end = 0;
}

}  // namespace listhop::dos
