#include "replace/swap.h"

#include <vector>

#include "dos/file_status.h"
#include "reformat/reformat_file.h"
#include "replace/carry_over.h"
#include "replace/not_a_list.h"
#include "report/report.h"
#include "select/work_list.h"

namespace listhop::replace {

const std::string kDstName(select::kDstWorkName);
const std::string kTmpName(select::kTmpWorkName);

namespace {

// How long a list that another program holds so that it cannot be replaced
// (a Windows reader without delete sharing, a scanner) is waited for.
constexpr unsigned kHeldRetryMilliseconds = 3000;
constexpr unsigned kRetryStepMilliseconds = 100;

[[noreturn]] void Fail(const std::string& what, const dos::Outcome& outcome) {
  throw Failure{"listhop: " + what + ": " + outcome.reason};
}

[[noreturn]] void FailInUse(const std::string& listPath) { throw Failure{report::InUseLine(listPath), true}; }

// A program holds the list open so that it cannot be opened or replaced
// (a Windows share mode): a reader, or a writer.
[[noreturn]] void FailHeld(const std::string& listPath) {
  throw Failure{"listhop: " + listPath +
                    " is in use: another program holds it open, so it cannot be replaced; it is left as it is, run "
                    "listhop again later",
                true};
}

// What stands under a work name that this run did not make, for the user
// to judge: nothing here guesses that it is safe to remove.
std::string Described(const dos::Directory& dir, const std::string& name) {
  dos::FileInfo info;
  if (!dos::InfoOfName(dir, name, info).ok()) return "something that cannot be looked at";
  const std::string user = dos::UserName(info.owner);
  const std::string owner = user.empty() ? "" : " of " + user;
  switch (info.kind) {
    case dos::FileKind::kLink:
      return "a symbolic link" + owner;
    case dos::FileKind::kDirectory:
      return "a directory" + owner;
    case dos::FileKind::kRegular:
    case dos::FileKind::kHidden:
      if (info.links > 1) return "a file" + owner + " with " + std::to_string(info.links) + " names";
      return "a file" + owner;
    default:
      return "a special file" + owner;
  }
}

[[noreturn]] void FailInTheWay(const dos::Directory& dir, const std::string& name) {
  throw Failure{"listhop: " + dir.path + name + " is in the way: it is " + Described(dir, name) +
                ", which this run did not make. Every list is whole under its own name. A run that was stopped "
                "leaves an old version or a second name of a list there; remove it once you no longer need it, "
                "then run again"};
}

// What one list's replacement has made, taken back when it ends before the
// swap is committed: the work file and the second name are removed where
// they still name what this run made, and the files it opened are closed.
// Whatever cannot be removed is named on standard error.
struct Undo {
  const dos::Directory& dir;
  const std::string& listName;
  dos::Handle list = dos::kNoHandle;
  dos::Handle work = dos::kNoHandle;
  dos::FileInfo listInfo;
  dos::FileInfo workInfo;
  bool workNamed = false;   // the work file stands under kDstName
  bool secondName = false;  // the old list stands under kTmpName too
  bool exchanged = false;   // the work file and what stood under the list's name traded names
  bool committed = false;

  Undo(const dos::Directory& d, const std::string& n) : dir(d), listName(n) {}
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;

  ~Undo() {
    // A failure of these steps must not hide the one that stops the run.
    const bool pending = dos::FileStatusSet();
    Close(work);
    Close(list);
    if (!committed) {
      if (exchanged) TradeBack();
      if (workNamed) Remove(kDstName, workInfo);
      if (secondName) Remove(kTmpName, listInfo);
    }
    if (!pending) dos::TakeFileStatus();
    for (dos::Handle handle : named) report::ForgetHandle(handle);
  }

  // The handle's name stays known until the end, for a failed close.
  void Close(dos::Handle& handle) {
    if (handle == dos::kNoHandle) return;
    dos::CloseFile(handle);
    named.push_back(handle);
    handle = dos::kNoHandle;
  }
  std::vector<dos::Handle> named;

  // The inverse of the exchange: what stood under the list's name stands
  // there again, and the work file under its own name.
  void TradeBack() {
    dos::Outcome back = dos::ExchangeNames(dir, kDstName, listName);
    if (back.ok()) {
      workNamed = true;
      return;
    }
    dos::WarnOnErrorOutput("listhop: cannot put " + dir.path + kDstName + " back under its name " + dir.path +
                           listName + ": " + back.reason + "; the file that stood under that name is kept as " +
                           dir.path + kDstName);
  }

  void Remove(const std::string& name, const dos::FileInfo& made) {
    dos::Outcome removed = dos::RemoveIfSame(dir, name, made);
    for (unsigned waited = 0; removed.fault == dos::Fault::kInUse && waited < kHeldRetryMilliseconds;
         waited += kRetryStepMilliseconds) {
      dos::Pause(kRetryStepMilliseconds);
      removed = dos::RemoveIfSame(dir, name, made);
    }
    if (removed.ok() || removed.fault == dos::Fault::kNotFound) return;
    if (removed.fault == dos::Fault::kOtherFile) {
      dos::WarnOnErrorOutput("listhop: " + dir.path + name +
                             " now names a file that this run did not make; it is left as it is");
    } else {
      dos::WarnOnErrorOutput("listhop: cannot remove " + dir.path + name + ", made by this run: " + removed.reason +
                             "; remove it by hand");
    }
  }
};

// Where the console stands, for the line a stop signal ends the run with.
struct Progress {
  std::string listPath;
  bool lineOpen = true;  // "Wrapping NAME" waits for its end
};

void CheckSignal(const Progress& progress) {
  const int signal = dos::StopSignal();
  if (signal == 0) return;
  const std::string name = dos::SignalName(signal);
  if (progress.lineOpen) throw Stopped{", stopped by " + name + ": left as it was."};
  throw Stopped{"Stopped by " + name + ": " + progress.listPath + " left as it was."};
}

// After the pass and the writes that end it: a stop signal, or a failure
// that the text files left pending, stops the run here.
void CheckPass(const Progress& progress, dos::Handle list) {
  if (dos::FileStatusSet() && dos::FileStatusFailure().op == dos::FileOp::kStopped) dos::TakeFileStatus();
  CheckSignal(progress);
  if (!dos::FileStatusSet()) return;
  const bool inUse = dos::LeaseBroken(list);
  std::string line = inUse ? report::InUseLine(progress.listPath) : report::FailureLine();
  dos::TakeFileStatus();
  throw Failure{line, inUse};
}

// Whether the list under `name` is still the file that was opened, as it
// was: a board that wrote to it meanwhile changed its size or stamp.
bool Unchanged(const dos::Directory& dir, const std::string& name, const dos::FileInfo& opened) {
  dos::FileInfo now;
  dos::Outcome looked = dos::InfoOfName(dir, name, now);
  if (!looked.ok()) Fail("cannot read the status of " + dir.path + name, looked);
  return dos::SameFile(now, opened) && now.size == opened.size && now.modifySeconds == opened.modifySeconds &&
         now.modifyNanoseconds == opened.modifyNanoseconds;
}

[[noreturn]] void FailChanged(const std::string& listPath) {
  throw Failure{"listhop: " + listPath + " changed while it was rewritten; it is left as it is", true};
}

// Opens the list, never through a link and only while it is a regular file
// that no other program has open for writing, and leases it.
void OpenList(const dos::Directory& dir, const std::string& name, const std::string& listPath, Undo& undo,
              bool& leased) {
  dos::Outcome opened = dos::OpenForReading(dir, name, undo.list);
  if (opened.fault == dos::Fault::kInUse) FailHeld(listPath);
  if (!opened.ok()) Fail("cannot open " + listPath, opened);
  report::NameHandle(undo.list, listPath);
  dos::Outcome looked = dos::InfoOfHandle(undo.list, undo.listInfo);
  if (!looked.ok()) Fail("cannot read the status of " + listPath, looked);
  if (undo.listInfo.kind != dos::FileKind::kRegular) {
    throw Failure{"listhop: " + listPath + " is no longer a regular file; it is left alone"};
  }
  dos::Outcome lease = dos::BeginLease(undo.list);
  if (lease.fault == dos::Fault::kInUse) FailInUse(listPath);
  // Without a lease only the change check sees what a writer did.
  leased = lease.ok();
}

// Creates the work file. In a locked directory one under its name is
// stale, and it, or a link planted there, is removed rather than written
// through. Without the lock it may be another run's, and stays: the
// exclusive create then refuses it.
void CreateWorkFile(const dos::Directory& dir, Undo& undo) {
  const std::string path = dir.path + kDstName;
  dos::FileInfo stale;
  if (dir.locked && dos::InfoOfName(dir, kDstName, stale).ok()) {
    dos::Outcome removed = dos::RemoveName(dir, kDstName);
    if (!removed.ok() && removed.fault != dos::Fault::kNotFound) {
      Fail("cannot remove the old work file " + path, removed);
    }
  }
  dos::Outcome created = dos::CreateExclusive(dir, kDstName, undo.work);
  if (created.fault == dos::Fault::kExists && !dir.locked) {
    throw Failure{"listhop: the work file " + path +
                  " is in the way: another run may be rewriting lists here without a lock, or a stopped run left "
                  "it. Remove it once no run is going, then run again"};
  }
  if (!created.ok()) Fail("cannot create the work file " + path, created);
  report::NameHandle(undo.work, "the work file " + path);
  dos::Outcome looked = dos::InfoOfHandle(undo.work, undo.workInfo);
  if (!looked.ok()) {
    dos::RemoveName(dir, kDstName);
    Fail("cannot read the status of the work file " + path, looked);
  }
  undo.workNamed = true;
}

// Waits a little for a program that holds the list so that no rename can
// replace it, then gives up, before anything of the swap is made.
void WaitUntilReplaceable(const dos::Directory& dir, const std::string& name, const std::string& listPath,
                          const Progress& progress) {
  dos::Outcome probe = dos::ProbeReplace(dir, name);
  for (unsigned waited = 0; probe.fault == dos::Fault::kInUse && waited < kHeldRetryMilliseconds;
       waited += kRetryStepMilliseconds) {
    dos::Pause(kRetryStepMilliseconds);
    CheckSignal(progress);
    probe = dos::ProbeReplace(dir, name);
  }
  if (probe.fault == dos::Fault::kInUse) FailHeld(listPath);
  if (!probe.ok()) Fail("cannot open " + listPath + " to replace it", probe);
}

// Removes the old list's other name once the swap is done, only while it
// still names the old list; what it cannot remove it names.
void RemoveOld(const dos::Directory& dir, const std::string& name, const dos::FileInfo& old) {
  dos::Outcome removed = dos::RemoveIfSame(dir, name, old);
  if (removed.ok() || removed.fault == dos::Fault::kNotFound) return;
  if (removed.fault == dos::Fault::kOtherFile) {
    dos::WarnOnErrorOutput("listhop: " + dir.path + name +
                           " now names a file that this run did not make; it is left as it is");
    return;
  }
  Fail("cannot remove " + dir.path + name, removed);
}

// A second name left by a stopped run may be the last copy of an old list.
void FailIfSecondNameLeft(const dos::Directory& dir) {
  dos::FileInfo left;
  if (dos::InfoOfName(dir, kTmpName, left).ok()) FailInTheWay(dir, kTmpName);
}

// After the swap and before it is committed: the old list goes back under
// its name. The undo trades exchanged names back; a second name is renamed
// back here, as the undo would remove it. The old list, the board's lines
// with it, stays under its second name when it cannot go back.
void PutBack(const dos::Directory& dir, const std::string& name, Undo& undo) {
  if (!undo.secondName) return;
  dos::Outcome back = dos::RenameOver(dir, kTmpName, name);
  undo.secondName = false;
  if (!back.ok()) {
    throw Failure{"listhop: cannot put " + dir.path + kTmpName + " back under its name " + dir.path + name + " (" +
                  back.reason + "); the old list is kept as " + dir.path + kTmpName};
  }
}

// Where the system swaps two names in one step, the work file and the list
// trade names: the list's name is never free, and what stood under it comes
// to stand under the work name, to be looked at and traded back. That is the
// list that was opened, unless another program saved a new version by
// renaming it over the list meanwhile (as rsync, sed -i and editors do), or
// another run without the lock put its work file in the place of ours.
// Only a locked run exchanges: without the lock another run could take the
// old list, under the work name for those few calls, for its stale work
// file. False where the system cannot exchange names: nothing changed.
bool SwapByExchange(const dos::Directory& dir, const std::string& name, const std::string& listPath, Undo& undo,
                    bool leased) {
  if (!dir.locked) return false;
  FailIfSecondNameLeft(dir);
  dos::Outcome exchanged = dos::ExchangeNames(dir, kDstName, name);
  if (exchanged.fault == dos::Fault::kNotSupported) return false;
  if (!exchanged.ok()) Fail("cannot swap " + dir.path + kDstName + " and " + listPath, exchanged);
  undo.workNamed = false;
  undo.exchanged = true;
  // A failure from here trades the names back (the undo), but for one:
  // what another program put under the list's name after the exchange is
  // newer than both lists and stays, and the old list goes.
  dos::FileInfo now;
  if (!dos::InfoOfName(dir, name, now).ok() || !dos::SameFile(now, undo.workInfo)) {
    undo.exchanged = false;
    RemoveOld(dir, kDstName, undo.listInfo);
    throw Failure{"listhop: " + listPath +
                  " was replaced by another program during the swap; what that program put there is left as it is"};
  }
  dos::FileInfo old;
  if (!dos::InfoOfName(dir, kDstName, old).ok() || !dos::SameFile(old, undo.listInfo)) {
    throw Failure{"listhop: " + listPath +
                  " was replaced by another program while it was rewritten (a new version saved under its name?); "
                  "what that program put there is left as it is"};
  }
  if (leased && dos::LeaseBroken(undo.list)) FailInUse(listPath);
  if (!Unchanged(dir, kDstName, undo.listInfo)) FailChanged(listPath);
  return true;
}

// Elsewhere the old list gets a second name first, so that it can go back
// under its name when a board or another run touched the list while it was
// replaced. A version saved by rename between the second name and the rename
// is lost there: the two calls are the window left.
void SwapBySecondName(const dos::Directory& dir, const std::string& name, const std::string& listPath, Undo& undo,
                      bool leased) {
  dos::Outcome linked = dos::GiveSecondName(dir, name, kTmpName);
  if (linked.fault == dos::Fault::kExists) FailInTheWay(dir, kTmpName);
  if (linked.ok()) {
    // The name may have come to name another file since the last look (a
    // board's save, another run): then the second name is of that file.
    dos::FileInfo second;
    const dos::Outcome looked = dos::InfoOfName(dir, kTmpName, second);
    if (looked.ok() && !dos::SameFile(second, undo.listInfo)) {
      undo.Remove(kTmpName, second);
      FailChanged(listPath);
    }
    undo.secondName = true;
  } else if (linked.fault != dos::Fault::kRefused) {
    Fail("cannot give " + listPath + " the second name " + dir.path + kTmpName, linked);
  } else if (!dir.locked) {
    // Without the lock another run may replace the work file between the
    // last look and the rename, and without a second name the old list
    // could not go back.
    throw Failure{"listhop: " + listPath + " cannot be given a second name (" + linked.reason + ") and the directory " +
                  dir.path +
                  " is not locked: another run could put its list under this name with nothing to put back, so "
                  "nothing is renamed"};
  } else {
    // One system call remains between this last look and the rename.
    FailIfSecondNameLeft(dir);
    if (leased && dos::LeaseBroken(undo.list)) FailInUse(listPath);
  }
  dos::Outcome renamed = dos::RenameOver(dir, kDstName, name);
  if (renamed.fault == dos::Fault::kInUse) FailHeld(listPath);
  if (!renamed.ok()) Fail("cannot rename " + dir.path + kDstName + " to " + listPath, renamed);
  undo.workNamed = false;

  // The name must now name the file this run wrote: another run without
  // the lock may have put its own work file in its place. And a board that
  // wrote to the old list since the last look, or opened it for writing,
  // keeps what it wrote.
  dos::FileInfo now;
  const bool ours = dos::InfoOfName(dir, name, now).ok() && dos::SameFile(now, undo.workInfo);
  if (undo.secondName) {
    const bool boardWrote = (leased && dos::LeaseBroken(undo.list)) || !Unchanged(dir, kTmpName, undo.listInfo);
    if (!ours || boardWrote) {
      PutBack(dir, name, undo);
      if (!ours) {
        throw Failure{"listhop: the work file " + dir.path + kDstName +
                      " was replaced by another program during the swap (another run without a lock?); " + listPath +
                      " is put back as it was"};
      }
      if (leased && dos::LeaseBroken(undo.list)) FailInUse(listPath);
      FailChanged(listPath);
    }
  } else if (!ours) {
    throw Failure{"listhop: " + listPath +
                  " was replaced by another program during the swap; what stands under "
                  "its name now is not the list this run wrote"};
  }
}

// Leaves a file that is no list as it was, its work file removed where one
// was made, and says `why` on standard error.
Outcome LeaveUnchanged(const dos::Directory& dir, const std::string& listPath, const std::string& why,
                       Progress& progress, Undo& undo) {
  report::SayLine(", left unchanged.");
  progress.lineOpen = false;
  if (undo.workNamed) {
    undo.Close(undo.work);
    dos::Outcome removed = dos::RemoveIfSame(dir, kDstName, undo.workInfo);
    undo.workNamed = false;
    if (!removed.ok()) Fail("cannot remove " + dir.path + kDstName, removed);
  }
  dos::WarnOnErrorOutput("listhop: " + listPath + " " + why + ", left unchanged");
  CheckSignal(progress);
  return Outcome::kLeftAlone;
}

}  // namespace

Outcome ReplaceList(const dos::Directory& dir, const std::string& name, dos::TextFile& listFile, dos::TextFile& dstFile,
                    const reformat::Settings& settings) {
  const std::string listPath = dir.path + name;
  Progress progress{listPath};
  Undo undo(dir, name);
  bool leased = false;
  OpenList(dir, name, listPath, undo, leased);
  // A list that this run may not replace is found out before anything is
  // made: a second name made for it could not be removed either.
  dos::Outcome may = dos::ProbeReplace(dir, name);
  if (may.fault == dos::Fault::kNotPermitted) {
    dos::FileInfo directory;
    const bool known = dos::InfoOfHandle(dir.handle, directory).ok();
    throw Failure{"listhop: " + listPath + " cannot be replaced by this user: it belongs to " +
                  dos::UserName(undo.listInfo.owner) + " and the directory " + dir.path + " is sticky" +
                  (known ? " and belongs to " + dos::UserName(directory.owner) : std::string()) + " (" + may.reason +
                  "); nothing is changed"};
  }
  dos::Attach(listFile, undo.list);
  listFile.checksKind = true;
  // A first block with a NUL is all that is read of a program or an
  // archive, and no work file is made for it.
  dos::FillBuffer(listFile);
  CheckPass(progress, undo.list);
  if (listFile.holdsNul) return LeaveUnchanged(dir, listPath, WhyNotAList(listFile), progress, undo);
  CreateWorkFile(dir, undo);

  dos::Attach(dstFile, undo.work);
  dstFile.writesBehind = true;
  reformat::ReformatFile(listFile, dstFile, settings);
  const std::string why = WhyNotAList(listFile);
  if (!why.empty() && !dos::FileStatusSet()) return LeaveUnchanged(dir, listPath, why, progress, undo);
  CheckPass(progress, undo.list);
  report::SayLine(", done!");
  progress.lineOpen = false;
  CheckPass(progress, undo.list);

  dos::FlushBuffer(dstFile);
  CheckPass(progress, undo.list);
  // The sync at its end reports what a file system tells only then (NFS).
  const std::vector<std::string> notes = CarryOver(undo.work, undo.list, undo.listInfo, listPath);
  CheckPass(progress, undo.list);
  // The work file stays open until the swap is done: while it is open no
  // other file can get its identity, which the checks below rely on.

  // The last look before the swap. A list the board wrote to meanwhile
  // keeps what the board wrote; a work file that another run without the
  // lock replaced is not renamed.
  if (leased && dos::LeaseBroken(undo.list)) FailInUse(listPath);
  if (!Unchanged(dir, name, undo.listInfo)) FailChanged(listPath);
  dos::FileInfo standing;
  dos::Outcome stood = dos::InfoOfName(dir, kDstName, standing);
  if (!stood.ok() && stood.fault != dos::Fault::kNotFound) {
    Fail("cannot read the status of the work file " + dir.path + kDstName, stood);
  }
  if (!stood.ok() || !dos::SameFile(standing, undo.workInfo)) {
    throw Failure{"listhop: the work file " + dir.path + kDstName +
                  " was replaced by another program (another run without a lock?); nothing is renamed"};
  }
  WaitUntilReplaceable(dir, name, listPath, progress);
  CheckSignal(progress);

  // The swap; from here a stop signal waits until it is done.
  if (!SwapByExchange(dir, name, listPath, undo, leased)) SwapBySecondName(dir, name, listPath, undo, leased);

  // FUSE FAT gives a file renamed over another the stamp of the one it
  // replaced: the stamp goes on again, through the handle of the file this
  // run wrote, never by name.
  dos::Outcome stamped = dos::SetStamps(undo.work, undo.listInfo);
  if (!stamped.ok() && stamped.fault != dos::Fault::kNotSupported) {
    PutBack(dir, name, undo);
    Fail("cannot give " + listPath + " its time stamp", stamped);
  }
  dos::Outcome synced = dos::SyncDirectory(dir);
  if (!synced.ok()) {
    PutBack(dir, name, undo);
    Fail("cannot write the directory " + dir.path + " to disk", synced);
  }
  // The last look at the lease, after the sync: a board whose open found
  // the old list just before the swap has reached the lease by now, and
  // what it writes goes to the old list, which goes back under its name.
  if (leased && dos::LeaseBroken(undo.list)) {
    PutBack(dir, name, undo);
    FailInUse(listPath);
  }
  undo.committed = true;
  // What stood under the list's name, the old list, goes.
  if (undo.exchanged) RemoveOld(dir, kDstName, undo.listInfo);
  if (undo.secondName) RemoveOld(dir, kTmpName, undo.listInfo);
  undo.Close(undo.work);
  undo.Close(undo.list);
  if (dos::FileStatusSet()) {
    std::string line = report::FailureLine();
    dos::TakeFileStatus();
    throw Failure{line};
  }
  for (const std::string& note : notes) dos::WarnOnErrorOutput(note);
  // As with any rewrite by a new file: the other hard links keep the old.
  if (undo.listInfo.links > 1) {
    const std::uint64_t others = undo.listInfo.links - 1;
    dos::WarnOnErrorOutput("listhop: " + listPath + " had " + std::to_string(others) + " other name" +
                           (others > 1 ? "s" : "") + ", which still hold" + (others > 1 ? "" : "s") +
                           " the old text (find -samefile shows them before a rewrite)");
  }
  return Outcome::kReplaced;
}

}  // namespace listhop::replace
