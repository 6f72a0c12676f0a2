#include "dos/file_status.h"

#include <utility>

namespace listhop::dos {

namespace {
int pendingStatus = 0;
std::string pendingDetail;
}  // namespace

void SetFileStatus(int code) { SetFileStatus(code, std::string()); }

void SetFileStatus(int code, std::string detail) {
  if (code == 0) return;
  pendingStatus = code;
  pendingDetail = std::move(detail);
}

const std::string& FileStatusDetail() { return pendingDetail; }

bool FileStatusSet() { return pendingStatus != 0; }

int TakeFileStatus() {
  int code = pendingStatus;
  pendingStatus = 0;
  return code;
}

}  // namespace listhop::dos
