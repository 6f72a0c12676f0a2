/*
 * Moves text through a TextFile's single fixed buffer, in either direction. A reader calls
 * FillBuffer, which replaces the contents with the next block and, when the kind is checked, has
 * NoteBlock record it. A writer calls WriteBuffered and at the end FlushBuffer, without which the
 * last partial buffer stays unwritten. `end` counts the bytes held in both uses, and a file status
 * already set stops reads and writes alike.
 */
#include "dos/text_file.h"

#include <algorithm>
#include <cstring>

#include "dos/file_status.h"

namespace listhop::dos {

namespace {

void WriteOut(TextFile& file, const char* data, std::size_t size) {
  constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
  if (size == 0 || FileStatusSet()) return;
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
}

bool FillBuffer(TextFile& file) {
  file.pos = 0;
  file.end = 0;
  // When the kind is checked, a NUL noted in an earlier block ends the reading here.
  if (FileStatusSet() || file.handle == kNoHandle || (file.checksKind && file.holdsNul)) return false;
  long n = ReadBlock(file.handle, file.buffer, kTextBufferSize);
  if (n <= 0) return false;
  file.end = static_cast<std::size_t>(n);
  if (file.checksKind) NoteBlock(file, file.buffer, file.end);
  return true;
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
    // Flushing the moment the buffer fills keeps room for the next pass; with none, `n` would be 0
    // and the loop would never end.
    if (file.end == kTextBufferSize) FlushBuffer(file);
  }
}

}  // namespace listhop::dos
