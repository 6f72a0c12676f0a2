#include "dos/file_status.h"

namespace listhop::dos {

namespace {
int pendingStatus = 0;
}

void SetFileStatus(int code) {
  if (code != 0) pendingStatus = code;
}

bool FileStatusSet() { return pendingStatus != 0; }

int TakeFileStatus() {
  int code = pendingStatus;
  pendingStatus = 0;
  return code;
}

}  // namespace listhop::dos
