// The one pending outcome of the text-file operations. A failure replaces the
// pending code; a success leaves it. While a code is pending, text reads and
// writes (the console's too) do nothing; open, create, close, rename and
// delete still run.
#pragma once

#include <atomic>
#include <string>

namespace listhop::dos {

void SetFileStatus(int code);
// The same, with a line for the user on what failed.
void SetFileStatus(int code, std::string detail);
// What the pending failure was, or the last one after it was taken; may be
// empty. A copy, as another thread may set a new one at any time.
std::string FileStatusDetail();
namespace internal {
// Read on every line of a pass, and from the pass's worker threads.
extern std::atomic<int> pendingStatus;
}  // namespace internal

inline bool FileStatusSet() { return internal::pendingStatus.load(std::memory_order_relaxed) != 0; }
// Reads the pending code and clears it.
int TakeFileStatus();

}  // namespace listhop::dos
