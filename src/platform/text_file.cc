#include "platform/text_file.h"

#include <algorithm>
#include <cstring>

#include "platform/file_status.h"

namespace listhop::platform {

namespace {

bool IsListFile(Handle handle) { return handle != StandardInput() && handle != StandardOutput(); }

// A stop signal noted fails the reads and writes of list and work files,
// so that the pass ends at once; standard input and output go on (filter
// mode catches no stop signal).
bool StopNoted(Handle handle) {
  if (StopSignal() == 0 || !IsListFile(handle)) return false;
  SetFileFailure(kCutShortCode, FileOp::kStopped, handle);
  return true;
}

void WriteOut(TextFile& file, const char* data, std::size_t size) {
  constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
  if (size == 0 || FileStatusSet()) return;
  if (file.handle != kNoHandle && StopNoted(file.handle)) return;
  if (file.handle == kNoHandle) {
    if (file.spill != nullptr) file.spill(file.spillTo, data, size);
  } else if (WriteBlock(file.handle, data, size)) {
    file.written += size;
    if (file.writesBehind && file.written - file.writebackFrom >= kWritebackStep) {
      StartWriteback(file.handle, file.writebackFrom, file.written - file.writebackFrom);
      file.writebackFrom = file.written;
    }
  }
}

}  // namespace

void Attach(TextFile& file, Handle handle) {
  file.handle = handle;
  file.pos = 0;
  file.end = 0;
  file.heldMarks = 0;
  file.holdsNul = false;
  file.checksKind = false;
  file.utf8 = {};
  file.fileEntry = false;
  file.writesBehind = false;
  file.written = 0;
  file.writebackFrom = 0;
  file.read = 0;
  file.leaseLookedAt = 0;
}

bool FillBuffer(TextFile& file) {
  file.pos = 0;
  file.end = 0;
  if (FileStatusSet() || file.handle == kNoHandle || (file.checksKind && file.holdsNul)) return false;
  long n = ReadInto(file, file.buffer, kTextBufferSize);
  if (n <= 0) return false;
  file.end = static_cast<std::size_t>(n);
  if (file.checksKind) NoteBlock(file, file.buffer, file.end);
  return true;
}

long ReadInto(TextFile& file, char* buffer, std::size_t size) {
  // A program that opens the list for writing waits until the lease is let
  // go of: a long pass stops soon after, and the swap's own looks at the
  // lease keep what it writes from being lost.
  constexpr std::uint64_t kLeaseStep = 8 * 1024 * 1024;
  if (StopNoted(file.handle)) return -1;
  if (IsListFile(file.handle) && file.read - file.leaseLookedAt >= kLeaseStep) {
    file.leaseLookedAt = file.read;
    if (LeaseBroken(file.handle)) {
      SetFileFailure(kCutShortCode, FileOp::kLeaseBroken, file.handle);
      return -1;
    }
  }
  const long n = ReadBlock(file.handle, buffer, size);
  if (n > 0) file.read += static_cast<std::uint64_t>(n);
  return n;
}

void NoteBlock(TextFile& file, const char* data, std::size_t size) {
  if (std::memchr(data, 0, size) != nullptr) file.holdsNul = true;
  text::ScanUtf8(file.utf8, data, size);
}

void FlushBuffer(TextFile& file) {
  WriteOut(file, file.buffer, file.end);
  file.end = 0;
}

void WriteBuffered(TextFile& file, const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t n = std::min(size, kTextBufferSize - file.end);
    std::memcpy(file.buffer + file.end, data, n);
    file.end += n;
    data += n;
    size -= n;
    if (file.end == kTextBufferSize) FlushBuffer(file);
  }
}

}  // namespace listhop::platform
