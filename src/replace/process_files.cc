#include "replace/process_files.h"

#include <memory>
#include <string>

#include "dos/file_status.h"
#include "driver/report.h"
#include "reformat/reformat_file.h"
#include "replace/non_list.h"
#include "text/printable.h"

namespace listhop::replace {

namespace {

// Reads `listName` into a new `dstName` and puts it in the list's place.
// The list's name holds the old or the new list at every moment: the old
// list gets a second name first, then the work file is renamed over it.
// False when it held a NUL byte and was left as it was.
bool ReplaceOne(const dos::Directory& dir, const std::string& listName, const std::string& dstName,
                const std::string& tmpName, dos::TextFile& listFile, dos::TextFile& dstFile,
                const reformat::Settings& settings) {
  dos::FileInfo stamp;
  dos::Attach(listFile, dos::OpenList(dir, listName, stamp));
  driver::CheckFileStatus();
  dos::Attach(dstFile, dos::CreateWorkFile(dir, dstName));
  dstFile.writesBehind = true;
  driver::CheckFileStatus();

  reformat::ReformatFile(listFile, dstFile, settings);
  if (listFile.holdsNul && !dos::FileStatusSet()) {
    LeaveNonList(dir, listName, dstName, listFile, dstFile);
    return false;
  }
  driver::SayLine(", done!");

  dos::CloseHandle(listFile.handle);
  driver::CheckFileStatus();
  dos::FlushBuffer(dstFile);
  if (!dos::FileStatusSet()) dos::FinishWorkFile(dstFile.handle, stamp);
  dos::CloseHandle(dstFile.handle);
  driver::CheckFileStatus();

  // A list the board wrote to meanwhile keeps what the board wrote.
  dos::CheckUnchanged(dir, listName, stamp);
  driver::CheckFileStatus();
  bool linked = dos::GiveSecondName(dir, listName, tmpName);
  driver::CheckFileStatus();
  dos::RenameFile(dir, dstName, listName, linked);
  // Without a hard link the list stands aside under the second name: put
  // it back, so that a failed rename does not leave its name empty.
  if (!linked && dos::FileStatusSet()) dos::RenameFile(dir, tmpName, listName, false);
  driver::CheckFileStatus();
  dos::DeleteFile(dir, tmpName);
  driver::CheckFileStatus();
  dos::SyncDirectory(dir);
  driver::CheckFileStatus();
  return true;
}

}  // namespace

void ProcessFiles(const dos::Directory& dir, const select::FileSpecification& spec, select::WorkList& workList,
                  const reformat::Settings& settings) {
  const std::string dstName = select::kDstWorkName;
  const std::string tmpName = select::kTmpWorkName;
  // Two buffers for the whole run, not per list.
  auto listFile = std::make_unique<dos::TextFile>();
  auto dstFile = std::make_unique<dos::TextFile>();
  std::size_t count = 0;
  for (select::FileNode& node : workList) {
    dos::ConsoleWrite("Wrapping " + text::Printable(node.Name));
    std::string name = node.Name.substr(spec.FileDir.size());
    if (ReplaceOne(dir, name, dstName, tmpName, *listFile, *dstFile, settings)) ++count;
    node.Name = std::string();
  }
  driver::SayLine("Listhopped " + std::to_string(count) + " file(s).");
}

}  // namespace listhop::replace
