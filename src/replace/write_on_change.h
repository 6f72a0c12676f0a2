// The pass's output held against the list as it comes, so that a list whose
// text comes out the same is not written at all. Nothing is made while the
// output equals the list; at the first byte that differs the work file is
// made, given the identical part from the list, and written on from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/text_file.h"
#include "replace/replacement.h"

namespace listhop::replace {

struct OutputWatch {
  Replacement* replacement = nullptr;
  platform::TextFile* output = nullptr;
  // The handle the list's bytes are read through, at `readAt`, and those
  // read: buffer[used, have) are not compared yet.
  platform::Handle from = platform::kNoHandle;
  std::uint64_t readAt = 0;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::size_t have = 0;
  std::size_t used = 0;
  std::uint64_t same = 0;  // bytes of output equal to the list so far
  bool differs = false;    // the work file is made and takes the output
  // A failure met while the pass ran, which stopped it (FileStatus set).
  std::optional<Failure> failure;
};

// Makes `output` (attached to no handle) hand what the pass writes to
// `watch`, which reads the list through `from` by positioned reads (none:
// the output differs from its first byte); `buffer` holds `size` bytes.
void WatchOutput(OutputWatch& watch, platform::TextFile& output, Replacement& replacement, platform::Handle from,
                 char* buffer, std::size_t size);
// After the pass, before its output's buffer is flushed: true when the
// list holds exactly what the pass wrote, and the buffer is emptied.
// Otherwise the work file is made, holds all output up to what stays in
// the buffer, and takes the flush. Throws Failure; a failed read is left
// pending.
bool SameAsList(OutputWatch& watch);
// Throws the failure that stopped the pass, if the watch met one.
void ThrowWatchFailure(OutputWatch& watch);

}  // namespace listhop::replace
