// Buffered reading and writing of list files over a handle, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/services.h"
#include "text/bounded_string.h"
#include "text/utf8_scan.h"

namespace listhop::platform {

constexpr std::size_t kTextBufferSize = 64 * 1024;

struct TextFile {
  Handle handle = kNoHandle;
  // Reading: bytes buffer[pos, end) are unread. Writing: buffer[0, end)
  // waits to be written.
  std::size_t pos = 0;
  std::size_t end = 0;
  // End-of-input marks (code 26) taken off the buffer while looking ahead,
  // known to stand before more text.
  std::uint64_t heldMarks = 0;
  // Reading: a NUL byte was met among the bytes taken so far. A text list
  // holds none; a program or an archive does.
  bool holdsNul = false;
  // Reading a file to be rewritten in place: each block read is looked at
  // as it comes (NoteBlock), and the input ends with the block that shows
  // a NUL. Attach turns it off.
  bool checksKind = false;
  // Reading, while checksKind: the blocks read so far, as UTF-8.
  text::Utf8Scan utf8;
  // Reading: the pass met a line that opens a file entry.
  bool fileEntry = false;
  // Reading: a line that does not lie whole in the buffer is gathered here.
  text::Line gathered;
  // Reading: bytes read so far, and how many of them when the lease was
  // last looked at (ReadInto).
  std::uint64_t read = 0;
  std::uint64_t leaseLookedAt = 0;
  // Writing a file that is synced when done: the disk is asked to start on
  // what was written every few megabytes, so the sync has little left to
  // wait for. Bytes written so far, and where the range begins that the
  // disk has not been asked to take yet.
  bool writesBehind = false;
  std::uint64_t written = 0;
  std::uint64_t writebackFrom = 0;
  // Writing without a handle: each full buffer is handed to `spill`, with
  // `spillTo`, or dropped when there is none. Attach leaves both as they are.
  void (*spill)(void* spillTo, const char* data, std::size_t size) = nullptr;
  void* spillTo = nullptr;
  char buffer[kTextBufferSize];
};

// Binds `file` to `handle` with an empty buffer. Without a handle (kNoHandle)
// the file is in memory: its input is what was put in the buffer, its
// output what is in the buffer and what went to `spill`.
void Attach(TextFile& file, Handle handle);
// Reads the next block once buffer[pos, end) is used up. False at the end
// of the input or on a failure (FileStatus set), and, while checksKind,
// once a NUL was read.
bool FillBuffer(TextFile& file);
// Reads the next block of `file` into `buffer`, as ReadBlock does; once a
// stop signal is noted, or the lease on the list is found broken (looked
// at every few megabytes), a list fails its read (FileStatus set) instead.
long ReadInto(TextFile& file, char* buffer, std::size_t size);
// Notes a NUL in `size` bytes just read into `file` (`data`, in its buffer
// or another) and scans them as UTF-8.
void NoteBlock(TextFile& file, const char* data, std::size_t size);
// Writes out what is buffered; a failure sets FileStatus.
void FlushBuffer(TextFile& file);
// Writes `data` through the buffer: full buffers go out, the rest waits.
void WriteBuffered(TextFile& file, const char* data, std::size_t size);

}  // namespace listhop::platform
