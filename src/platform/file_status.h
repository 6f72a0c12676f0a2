// The one pending outcome of the text-file operations. A failure replaces the
// pending code; a success leaves it. While a code is pending, text reads and
// writes (the console's too) do nothing; open, create, close, rename and
// delete still run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/services.h"

namespace listhop::platform {

// What the failed operation was doing, for the layer above to say.
enum class FileOp : std::uint8_t {
  kNone,
  kRead,
  kWrite,
  kClose,
  kStopped,      // a stop signal failed the read or write
  kLeaseBroken,  // a program opened the list for writing
  kOutOfMemory,
};

struct PendingFailure {
  int code = 0;
  FileOp op = FileOp::kNone;
  Handle handle = kNoHandle;
  std::string reason;  // the system's text
};

// A failure of `op` on `handle`, with the system's text for `code`.
void SetFileFailure(int code, FileOp op, Handle handle, std::string reason = {});
// The pending failure, or the last one after it was taken. A copy, as
// another thread may set a new one at any time.
PendingFailure FileStatusFailure();
namespace internal {
// Read on every line of a pass, and from the pass's worker threads.
extern std::atomic<int> pendingStatus;
}  // namespace internal

inline bool FileStatusSet() { return internal::pendingStatus.load(std::memory_order_relaxed) != 0; }
// Reads the pending code and clears it.
int TakeFileStatus();

}  // namespace listhop::platform
