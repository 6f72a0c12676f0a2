#include "dos/text_file.h"

#include "dos/file_status.h"

namespace listhop::dos {

void Attach(TextFile& file, Handle handle) {
  file.handle = handle;
  file.pos = 0;
  file.end = 0;
  file.heldMarks = 0;
  file.written = 0;
  file.writebackFrom = 0;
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
  constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
  if (file.end != 0 && !FileStatusSet() && WriteBlock(file.handle, file.buffer, file.end)) {
    file.written += file.end;
    if (file.written - file.writebackFrom >= kWritebackStep) {
      StartWriteback(file.handle, file.writebackFrom, file.written - file.writebackFrom);
      file.writebackFrom = file.written;
    }
  }
  file.end = 0;
}

}  // namespace listhop::dos
