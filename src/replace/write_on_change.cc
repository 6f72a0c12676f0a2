#include "replace/write_on_change.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/file_status.h"

namespace listhop::replace {

namespace {

// How many of the `size` bytes at `a` and `b` are equal before the first
// that differs. The library's memcmp over runs of 256 bytes, then byte by
// byte in the run that differs: std::mismatch goes byte by byte throughout,
// which took most of a run over a list that comes out the same.
std::size_t EqualPrefix(const char* a, const char* b, std::size_t size) {
  constexpr std::size_t kRun = 256;
  std::size_t at = 0;
  while (size - at >= kRun && std::memcmp(a + at, b + at, kRun) == 0) at += kRun;
  return static_cast<std::size_t>(std::mismatch(a + at, a + size, b + at).first - a);
}

// Reads the next block of the list for comparing; false at its end, or
// after a failed read (FileStatus set).
bool NextBlock(OutputWatch& watch) {
  watch.used = 0;
  watch.have = 0;
  if (watch.from == platform::kNoHandle) return false;
  const long n = platform::ReadBlockAt(watch.from, watch.readAt, watch.buffer, watch.size);
  if (n <= 0) return false;
  watch.have = static_cast<std::size_t>(n);
  watch.readAt += watch.have;
  return true;
}

// Gives the new work file the first `length` bytes of the list, which the
// output equalled: within the system where it can, else through the buffer.
void CopyFromList(OutputWatch& watch, std::uint64_t length) {
  Replacement& r = *watch.replacement;
  std::uint64_t copied = 0;
  if (length == 0) return;
  platform::Result across = platform::CopyRange(watch.from, 0, length, r.work, copied);
  if (across.ok()) return;
  if (across.fault != platform::Fault::kNotSupported) Fail("cannot copy " + r.listPath + " to its work file", across);
  while (copied < length && !platform::FileStatusSet()) {
    const long n =
        platform::ReadBlockAt(watch.from, copied, watch.buffer, std::min<std::uint64_t>(watch.size, length - copied));
    if (n <= 0) break;
    if (!platform::WriteBlock(r.work, watch.buffer, static_cast<std::size_t>(n))) break;
    copied += static_cast<std::uint64_t>(n);
  }
  // A read or write failure is left pending for the pass's check.
  if (!platform::FileStatusSet() && copied < length) FailChanged(r.listPath);
}

// From the first byte that differs, `data` on, the output goes to the work
// file.
void StartWriting(OutputWatch& watch, const char* data, std::size_t size) {
  Replacement& r = *watch.replacement;
  r.MakeWorkFile();
  CopyFromList(watch, watch.same);
  watch.differs = true;
  platform::TextFile& output = *watch.output;
  output.handle = r.work;
  output.spill = nullptr;
  output.written = watch.same;
  if (platform::FileStatusSet() || size == 0) return;
  if (platform::WriteBlock(r.work, data, size)) output.written += size;
}

void Compare(OutputWatch& watch, const char* data, std::size_t size) {
  while (size > 0) {
    if (watch.used == watch.have && !NextBlock(watch)) {
      if (platform::FileStatusSet()) return;
      break;  // the list ends before the output
    }
    const std::size_t n = std::min(size, watch.have - watch.used);
    const char* listBytes = watch.buffer + watch.used;
    const std::size_t equal = EqualPrefix(data, listBytes, n);
    watch.same += equal;
    watch.used += equal;
    data += equal;
    size -= equal;
    if (equal < n) break;
  }
  if (size > 0) StartWriting(watch, data, size);
}

// The output's spill: runs on the thread that writes the pass's output
// out, so a failure is kept and stops the pass through FileStatus.
void Spill(void* to, const char* data, std::size_t size) {
  OutputWatch& watch = *static_cast<OutputWatch*>(to);
  try {
    Compare(watch, data, size);
  } catch (const Failure& failure) {
    watch.failure = failure;
    platform::SetFileFailure(EIO, platform::FileOp::kWrite, platform::kNoHandle);
  } catch (const std::bad_alloc&) {
    platform::SetFileFailure(ENOMEM, platform::FileOp::kOutOfMemory, platform::kNoHandle);
  }
}

}  // namespace

void WatchOutput(OutputWatch& watch, platform::TextFile& output, Replacement& replacement, platform::Handle from,
                 char* buffer, std::size_t size) {
  watch = OutputWatch{};
  watch.replacement = &replacement;
  watch.from = from;
  watch.output = &output;
  watch.buffer = buffer;
  watch.size = size;
  platform::Attach(output, platform::kNoHandle);
  output.spill = Spill;
  output.spillTo = &watch;
}

bool SameAsList(OutputWatch& watch) {
  platform::TextFile& output = *watch.output;
  if (!watch.differs && !platform::FileStatusSet()) {
    // What waits in the buffer is compared here, not written: at a
    // difference the work file is made and given what came before it, and
    // the rest stays in the buffer for the flush.
    const char* data = output.buffer;
    std::size_t size = output.end;
    while (size > 0 && (watch.used < watch.have || NextBlock(watch))) {
      const std::size_t n = std::min(size, watch.have - watch.used);
      const std::size_t equal = EqualPrefix(data, watch.buffer + watch.used, n);
      watch.same += equal;
      watch.used += equal;
      data += equal;
      size -= equal;
      if (equal < n) break;
    }
    if (platform::FileStatusSet()) return false;
    // All of the output is the list's beginning: the same list, unless the
    // list goes on. One that holds as many bytes as when it was opened is
    // not read again to find its end: a list that grew since is one that
    // another program writes to, and is left as it is either way.
    const bool atOpenedSize = watch.readAt == watch.replacement->listInfo.size;
    if (size == 0 && watch.used == watch.have && (atOpenedSize || !NextBlock(watch)) && !platform::FileStatusSet()) {
      output.end = 0;
      output.spill = nullptr;
      return true;
    }
    if (platform::FileStatusSet()) return false;
    StartWriting(watch, nullptr, 0);
    std::memmove(output.buffer, data, size);
    output.end = size;
  }
  output.spill = nullptr;
  output.spillTo = nullptr;
  return false;
}

void ThrowWatchFailure(OutputWatch& watch) {
  if (!watch.failure) return;
  platform::TakeFileStatus();
  Failure failure = std::move(*watch.failure);
  watch.failure.reset();
  throw failure;
}

}  // namespace listhop::replace
