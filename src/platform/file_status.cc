#include "platform/file_status.h"

#include <mutex>
#include <utility>

namespace listhop::platform {

std::atomic<int> internal::pendingStatus = 0;

namespace {
// A failure may be met by the thread that writes a list while another reads it.
std::mutex failureMutex;
PendingFailure pending;
}  // namespace

void SetFileFailure(int code, FileOp op, Handle handle, std::string reason) {
  if (code == 0) return;
  std::lock_guard lock(failureMutex);
  internal::pendingStatus = code;
  pending = PendingFailure();
  pending.code = code;
  pending.op = op;
  pending.handle = handle;
  pending.reason = std::move(reason);
}

PendingFailure FileStatusFailure() {
  std::lock_guard lock(failureMutex);
  return pending;
}

int TakeFileStatus() { return internal::pendingStatus.exchange(0); }

}  // namespace listhop::platform
