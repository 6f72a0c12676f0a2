#include "replace/process_files.h"

#include <memory>
#include <string>

#include "dos/file_status.h"
#include "driver/report.h"
#include "reformat/reformat_file.h"
#include "replace/not_a_list.h"
#include "text/printable.h"

namespace listhop::replace {

namespace {

const std::string kDstName(select::kDstWorkName);
const std::string kTmpName(select::kTmpWorkName);

// What one list's replacement has made so far, so that a run that stops
// takes back what it made and leaves the list as it found it.
struct Replacement {
  const dos::Directory* dir = nullptr;
  std::string listPath;  // for the console
  dos::FileInfo list;    // the list as opened
  dos::FileInfo work;    // the work file as created
  dos::Handle listHandle = dos::kNoHandle;
  bool workMade = false;  // the work file stands under its name
  bool secondName = false;
  bool lineOpen = false;  // the progress line waits for its end
  bool swapped = false;   // the list is replaced
};

// Removes the work file and the second name this run gave, where they still
// name what it made, and lets go of the list.
void TakeBack(Replacement& r) {
  if (r.workMade) dos::RemoveIfStillNames(*r.dir, kDstName, r.work);
  if (r.secondName) dos::RemoveIfStillNames(*r.dir, kTmpName, r.list);
  r.workMade = r.secondName = false;
  if (r.listHandle != dos::kNoHandle) {
    dos::Handle handle = r.listHandle;
    r.listHandle = dos::kNoHandle;
    const bool pending = dos::FileStatusSet();
    dos::CloseFile(handle);
    // A failed close must not hide the failure that stops the run.
    if (!pending) dos::TakeFileStatus();
  }
}

// Ends a run that a signal stopped, after the console says where.
[[noreturn]] void StopBySignal(Replacement& r) {
  TakeBack(r);
  dos::TakeFileStatus();
  const std::string signal = dos::SignalName(dos::StopSignal());
  if (r.lineOpen) {
    driver::SayLine(", stopped by " + signal + ": left as it was.");
  } else if (!r.listPath.empty() && !r.swapped) {
    driver::SayLine("Stopped by " + signal + ": " + r.listPath + " left as it was.");
  } else {
    driver::SayLine("Stopped by " + signal + ".");
  }
  dos::EndBySignal(dos::StopSignal());
}

// After each step: a failure takes back what this list's replacement made
// and ends the run with code 7; so does a stop signal, by the signal.
void Check(Replacement& r) {
  if (dos::StopSignal() != 0) StopBySignal(r);
  if (!dos::FileStatusSet()) return;
  TakeBack(r);
  driver::CheckFileStatus();
}

// Within the swap only failures count: a signal waits until it is done.
void CheckInSwap(Replacement& r) {
  if (!dos::FileStatusSet()) return;
  TakeBack(r);
  driver::CheckFileStatus();
}

// Leaves a file that is no list as it was, its work file removed where one
// was made, and says `why` on standard error. False, for the count.
bool LeaveUnchanged(Replacement& r, dos::TextFile& dstFile, const std::string& why) {
  driver::SayLine(", left unchanged.");
  r.lineOpen = false;
  if (r.workMade) {
    dos::CloseFile(dstFile.handle);
    dos::RemoveFile(*r.dir, kDstName);
    r.workMade = false;
  }
  TakeBack(r);
  dos::WarnOnErrorOutput("listhop: " + r.listPath + " " + why + ", left unchanged");
  Check(r);
  return false;
}

// Reads the list into a new work file and puts it in the list's place. The
// list's name holds the old or the new list at every moment: the new list
// is renamed over it in one step. The old list gets a second name first,
// where the file system allows one, so that it can be put back when a
// board opens it for writing before the swap is done. False when the file
// is no list (WhyNotAList): it is left as it was. A first block with a NUL
// is all that is read of a program or an archive, and no work file is made
// for it; elsewhere the pass stops at the first NUL.
bool ReplaceOne(const dos::Directory& dir, const std::string& listName, dos::TextFile& listFile, dos::TextFile& dstFile,
                const reformat::Settings& settings, Replacement& r) {
  r.dir = &dir;
  r.listPath = dir.path + listName;
  r.lineOpen = true;
  r.listHandle = dos::OpenList(dir, listName, r.list);
  dos::Attach(listFile, r.listHandle);
  listFile.checksKind = true;
  Check(r);
  dos::FillBuffer(listFile);
  Check(r);
  if (listFile.holdsNul) return LeaveUnchanged(r, dstFile, WhyNotAList(listFile));
  dos::Attach(dstFile, dos::CreateWorkFile(dir, kDstName, r.work));
  r.workMade = dstFile.handle != dos::kNoHandle;
  dstFile.writesBehind = true;
  Check(r);

  reformat::ReformatFile(listFile, dstFile, settings);
  const std::string why = WhyNotAList(listFile);
  if (!why.empty() && !dos::FileStatusSet()) return LeaveUnchanged(r, dstFile, why);
  if (!dos::FileStatusSet()) driver::SayLine(", done!");
  Check(r);
  r.lineOpen = false;

  dos::FlushBuffer(dstFile);
  if (!dos::FileStatusSet()) dos::FinishWorkFile(dstFile.handle, r.listHandle, r.list, r.listPath);
  dos::CloseFile(dstFile.handle);
  Check(r);

  // A list the board wrote to meanwhile keeps what the board wrote.
  dos::CheckUnchanged(dir, listName, r.list, r.listPath);
  dos::ListInUse(r.listHandle, dir, listName);
  dos::CheckStillNames(dir, kDstName, r.work);
  Check(r);

  // The swap.
  r.secondName = dos::GiveSecondName(dir, listName, kTmpName);
  CheckInSwap(r);
  if (!r.secondName) {
    // One system call remains between this last look and the rename.
    dos::CheckNoSecondName(dir, kTmpName);
    dos::ListInUse(r.listHandle, dir, listName);
    CheckInSwap(r);
  }
  dos::RenameFile(dir, kDstName, listName);
  CheckInSwap(r);
  r.workMade = false;
  if (r.secondName) {
    // A board that opened the list for writing meanwhile writes to the old
    // list, and one that wrote since the last look wrote to it: it goes
    // back under its name.
    if (!dos::ListInUse(r.listHandle, dir, listName)) dos::CheckUnchanged(dir, kTmpName, r.list, r.listPath);
    if (dos::FileStatusSet()) dos::RenameFile(dir, kTmpName, listName);
    r.secondName = false;
    CheckInSwap(r);
    dos::RemoveFile(dir, kTmpName);
    CheckInSwap(r);
  }
  // FUSE FAT gives a file renamed over another the stamp of the one it
  // replaced.
  dos::SetStamp(dir, listName, r.list);
  CheckInSwap(r);
  r.swapped = true;
  dos::SyncDirectory(dir);
  CheckInSwap(r);
  dos::Handle handle = r.listHandle;
  r.listHandle = dos::kNoHandle;
  dos::CloseFile(handle);
  Check(r);
  return true;
}

}  // namespace

void ProcessFiles(const dos::Directory& dir, select::WorkList& workList, const reformat::Settings& settings) {
  dos::CatchStopSignals();
  // Two buffers for the whole run, not per list.
  auto listFile = std::make_unique<dos::TextFile>();
  auto dstFile = std::make_unique<dos::TextFile>();
  std::size_t count = 0;
  for (select::FileNode& node : workList) {
    Replacement r;
    Check(r);
    dos::ConsoleWrite("Wrapping " + text::Printable(node.Name));
    if (ReplaceOne(dir, node.Name.substr(dir.path.size()), *listFile, *dstFile, settings, r)) ++count;
    node.Name = std::string();
  }
  driver::SayLine("Listhopped " + std::to_string(count) + " file(s).");
}

}  // namespace listhop::replace
