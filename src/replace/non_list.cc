#include "replace/non_list.h"

#include "driver/report.h"

namespace listhop::replace {

void LeaveNonList(const dos::Directory& dir, const std::string& listName, const std::string& dstName,
                  dos::TextFile& listFile, dos::TextFile& dstFile) {
  driver::SayLine(", left unchanged.");
  dos::CloseHandle(listFile.handle);
  // What the pass left in the buffer is never written: the file goes.
  dos::CloseHandle(dstFile.handle);
  dos::DeleteFile(dir, dstName);
  dos::WarnOnErrorOutput("listhop: " + dir.path + listName + " holds NUL bytes: not a text list, left unchanged");
  driver::CheckFileStatus();
}

}  // namespace listhop::replace
