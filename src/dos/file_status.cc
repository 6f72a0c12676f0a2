#include "dos/file_status.h"

#include <mutex>
#include <utility>

namespace listhop::dos {

std::atomic<int> internal::pendingStatus = 0;

namespace {
// A failure may be met by the thread that writes a list while another reads it.
std::mutex detailMutex;
std::string pendingDetail;
}  // namespace

void SetFileStatus(int code) { SetFileStatus(code, std::string()); }

void SetFileStatus(int code, std::string detail) {
  if (code == 0) return;
  std::lock_guard lock(detailMutex);
  internal::pendingStatus = code;
  pendingDetail = std::move(detail);
}

std::string FileStatusDetail() {
  std::lock_guard lock(detailMutex);
  return pendingDetail;
}

int TakeFileStatus() { return internal::pendingStatus.exchange(0); }

}  // namespace listhop::dos
