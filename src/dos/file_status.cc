#include "dos/file_status.h"

#include <utility>

namespace listhop::dos {

std::atomic<int> internal::pendingStatus = 0;

namespace {
std::string pendingDetail;
}  // namespace

void SetFileStatus(int code) { SetFileStatus(code, std::string()); }

void SetFileStatus(int code, std::string detail) {
  if (code == 0) return;
  internal::pendingStatus = code;
  pendingDetail = std::move(detail);
}

const std::string& FileStatusDetail() { return pendingDetail; }

int TakeFileStatus() { return internal::pendingStatus.exchange(0); }

}  // namespace listhop::dos
