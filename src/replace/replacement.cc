#include "replace/replacement.h"

#include <new>

#include "platform/file_status.h"
#include "replace/lock_directory.h"
#include "report/report.h"

namespace listhop::replace {

namespace {

// How long a file that another program holds so that it cannot be removed
// or replaced (a Windows reader without delete sharing, a scanner) is
// waited for.
constexpr unsigned kHeldRetryMilliseconds = 3000;
constexpr unsigned kRetryStepMilliseconds = 100;

// Whether names can be exchanged here: known after the first try.
bool exchangeRefused = false;

// What stands under a name, for the user to judge: nothing here guesses
// that it is safe to remove.
std::string Described(const platform::Directory& dir, const std::string& name, platform::FileInfo& info) {
  if (!platform::InfoOfName(dir, name, info).ok()) return "something that cannot be looked at";
  const std::string user = platform::UserName(info.owner);
  const std::string owner = user.empty() ? "" : " of " + user;
  switch (info.kind) {
    case platform::FileKind::kLink:
      return "a symbolic link" + owner;
    case platform::FileKind::kDirectory:
      return "a directory" + owner;
    case platform::FileKind::kRegular:
    case platform::FileKind::kHidden:
      if (info.links > 1) return "a file" + owner + " with " + std::to_string(info.links) + " names";
      return "a file" + owner;
    default:
      return "a special file" + owner;
  }
}

// A board wrote to the new list after the swap: it stands under the list's
// name, and the old list is kept under the second name.
std::string NewListKept(const std::string& listPath, const platform::Directory& dir) {
  return listPath + " holds the new list, which another program wrote to after the swap; the old list is kept as " +
         dir.path + kTmpName;
}

}  // namespace

void FailInUse(const std::string& listPath) { throw Failure{report::InUseLine(listPath), true, true}; }

// A program holds the list open so that it cannot be opened or replaced
// (a Windows share mode): a reader, or a writer.
void FailHeld(const std::string& listPath) {
  throw Failure{"listhop: " + listPath +
                    " is in use: another program holds it open, so it cannot be replaced; it is left as it is, run "
                    "listhop again later",
                true, true};
}

void FailChanged(const std::string& listPath) {
  throw Failure{"listhop: " + listPath + " changed while it was rewritten; it is left as it is", true, true};
}

void FailInTheWay(const platform::Directory& dir, const std::string& name) {
  // Named as the directory spells it ("LSTHPTMP.TMP").
  const std::string listed = platform::OpenedName(dir, name);
  const std::string path = dir.path + (listed.empty() ? name : listed);
  platform::FileInfo info;
  if (platform::InfoOfName(dir, name, info).fault == platform::Fault::kDeletePending) {
    throw Failure{"listhop: " + path +
                      " is in the way: it was deleted, but a program still holds the file open (a program that had a "
                      "list open when a run replaced it); the name goes by itself once that program lets go of it. "
                      "Every list is whole under its own name; run listhop again then",
                  true};
  }
  const std::string what = Described(dir, name, info);
  const std::string head = "listhop: " + path + " is in the way: it is " + what +
                           ", which this run did not make. Every list is whole under its own name. ";
  if (info.kind == platform::FileKind::kRegular && info.links > 1) {
    throw Failure{head +
                      "A run that was stopped leaves a second name of a list there; remove it once you no longer need "
                      "it, then run again",
                  true};
  }
  throw Failure{head +
                    "It has no other name, so it may be the last copy of a version of a list: a run that was stopped "
                    "in the swap leaves the old list there, or a version that another program saved meanwhile. "
                    "Compare it with the lists and keep what you need before you remove it, then run again",
                true};
}

std::string InUseWhy(const std::string& listPath) {
  return "listhop: " + listPath +
         " is in use: another program opened it for writing during the swap; run listhop "
         "again later";
}

bool Unchanged(const platform::Directory& dir, const std::string& name, const platform::FileInfo& opened) {
  platform::FileInfo now;
  platform::Result looked = platform::InfoOfName(dir, name, now);
  if (!looked.ok()) Fail("cannot read the status of " + dir.path + name, looked);
  return platform::SameFile(now, opened) && now.size == opened.size && now.modifySeconds == opened.modifySeconds &&
         now.modifyNanoseconds == opened.modifyNanoseconds;
}

Replacement::Replacement(const platform::Directory& d, const std::string& n) : dir(d), name(n), listPath(d.path + n) {}

Replacement::~Replacement() {
  // A failure of these steps must not hide the one that stops the run.
  const bool pending = platform::FileStatusSet();
  // After the swap the work file stays held while the old list goes back:
  // let go of, it would be open to a board's lines that the put-back then
  // replaces. Before it, a work file is closed first, to be removed.
  const bool swapped = state == State::kSwapped || state == State::kSwappedAlone;
  if (swapped) Undo();
  Close(work);
  Close(compare);
  Close(list);
  if (!swapped && state != State::kCommitted) Undo();
  if (!pending) platform::TakeFileStatus();
}

void Replacement::Close(platform::Handle& handle) {
  if (handle == platform::kNoHandle) return;
  platform::CloseFile(handle);
  handle = platform::kNoHandle;
}

void Replacement::Opened(platform::Handle handle, bool isWork) { opened_.push_back({handle, isWork}); }

std::string Replacement::FailureLine() const {
  const platform::Handle failed = platform::FileStatusFailure().handle;
  // The last open of a handle's number is the one that failed.
  for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
    if (it->handle != failed) continue;
    return report::FailureLine(it->work ? "the work file " + dir.path + kDstName + " for " + listPath : listPath);
  }
  return report::FailureLine();
}

Replacement::Seen Replacement::Look(const std::string& which, const platform::FileInfo& id) const {
  platform::FileInfo now;
  const platform::Result looked = platform::InfoOfName(dir, which, now);
  if (looked.ok()) return platform::SameFile(now, id) ? Seen::kThat : Seen::kOther;
  return looked.fault == platform::Fault::kNotFound ? Seen::kOther : Seen::kUnknown;
}

bool Replacement::Names(const std::string& which, const platform::FileInfo& id) const {
  return Look(which, id) == Seen::kThat;
}

namespace {

// Removes the name while it names `id`, waiting a little for a program
// that holds the file against its removal.
platform::Result RemoveWhileSame(const platform::Directory& dir, const std::string& which,
                                 const platform::FileInfo& id) {
  platform::Result removed = platform::RemoveIfSame(dir, which, id);
  for (unsigned waited = 0; removed.fault == platform::Fault::kInUse && waited < kHeldRetryMilliseconds;
       waited += kRetryStepMilliseconds) {
    platform::Pause(kRetryStepMilliseconds);
    removed = platform::RemoveIfSame(dir, which, id);
  }
  if (removed.fault == platform::Fault::kOtherFile) {
    platform::WarnOnErrorOutput("listhop: " + dir.path + which +
                                " now names a file that this run did not make; it is left as it is");
  }
  return removed;
}

}  // namespace

// Removes what this run made, or the old list, only while the name still
// names it; what it cannot remove it names.
void Replacement::Remove(const std::string& which, const platform::FileInfo& made) {
  const platform::Result removed = RemoveWhileSame(dir, which, made);
  if (removed.ok() || removed.fault == platform::Fault::kNotFound || removed.fault == platform::Fault::kOtherFile)
    return;
  platform::WarnOnErrorOutput("listhop: cannot remove " + dir.path + which + ": " + removed.reason +
                              "; remove it by hand");
}

// Takes back what was made, as far as the names still hold it.
void Replacement::Undo() noexcept {
  try {
    switch (state) {
      case State::kSecondName:
        Remove(kTmpName, listInfo);
        [[fallthrough]];
      case State::kWorkFile:
        Remove(kDstName, workInfo);
        break;
      case State::kWorkAside:
        Remove(kTmpName, workInfo);
        break;
      case State::kSwapped:
      case State::kSwappedAlone: {
        const std::string result = PutBack();
        platform::WarnOnErrorOutput("listhop: " + result);
        break;
      }
      case State::kNothing:
      case State::kCommitted:
        break;
    }
  } catch (...) {
    // Out of memory for a message: the names are as the last step left them.
    platform::WarnOnErrorOutput(
        "listhop: out of memory while taking back a list's replacement; look at lsthptmp.dst "
        "and lsthptmp.tmp beside the lists");
  }
  state = State::kNothing;
}

// After the swap: the old list goes back under its name, unless another
// program has put a file there since, which is newer than both and stays.
// Says what stands where now.
std::string Replacement::PutBack() {
  if (state == State::kSwappedAlone) {
    state = State::kCommitted;
    return listPath + " holds the new list: the old list had no second name to go back under";
  }
  // A name that cannot be looked at is left as it is, and what it holds.
  const Seen atName = Look(name, workInfo);
  if (atName == Seen::kUnknown) {
    state = State::kCommitted;
    return listPath + " cannot be looked at, so it and " + dir.path + kTmpName +
           " (the list that stood under its name before the swap) are left as they are";
  }
  if (atName == Seen::kThat && NewListWritten()) {
    // A board that opened the list after the swap wrote to the new list:
    // it stays, and the old one, which may hold lines of its own, is kept.
    state = State::kCommitted;
    return NewListKept(listPath, dir);
  }
  if (atName == Seen::kOther && dir.locked) {
    // A version saved by rename after the swap: no other run is at work.
    state = State::kCommitted;
    Remove(kTmpName, listInfo);
    return listPath + " holds what another program saved there during the swap, which is kept; the old list is removed";
  }
  if (!dir.locked || exchangeRefused) {
    // Without the lock, what stands under the list's name may be another
    // run's work file as well as a saved version: the old list goes back
    // over it.
    if (!Names(kTmpName, listInfo)) {
      state = State::kCommitted;
      return listPath + " holds the new list, and " + dir.path + kTmpName +
             " a file that this run did not make; both are left as they are";
    }
    platform::Result back = platform::RenameOver(dir, kTmpName, name);
    if (!back.ok()) {
      state = State::kCommitted;
      return listPath + " holds the new list: the old list could not be put back (" + back.reason +
             ") and is kept as " + dir.path + kTmpName;
    }
    state = State::kNothing;
    return listPath + " is put back as it was";
  }
  // The exchange trades the two names back; what comes to stand under the
  // work name is looked at before it is removed.
  platform::Result back = platform::ExchangeNames(dir, kTmpName, name);
  if (!back.ok()) {
    state = State::kCommitted;
    return listPath + " holds the new list: what stood under its name before the swap could not be put back (" +
           back.reason + ") and is kept as " + dir.path + kTmpName;
  }
  const Seen aside = Look(kTmpName, workInfo);
  if (aside == Seen::kUnknown) {
    state = State::kCommitted;
    return listPath + " holds again what stood under its name before the swap; " + dir.path + kTmpName +
           " cannot be looked at and is left as it is";
  }
  if (aside == Seen::kThat && NewListWritten()) {
    // A board wrote to the new list between the look before the trade-back
    // and the trade-back itself: it goes under the list's name again, and
    // the old list is kept.
    state = State::kCommitted;
    back = platform::ExchangeNames(dir, kTmpName, name);
    if (!back.ok()) {
      return dir.path + kTmpName + " holds the new list, which another program wrote to after the swap, and " +
             listPath + " the old one; it could not be put back (" + back.reason + "): compare them by hand";
    }
    return NewListKept(listPath, dir);
  }
  if (aside == Seen::kThat) {
    state = State::kWorkAside;
    Remove(kTmpName, workInfo);
    state = State::kNothing;
    return listPath + (Names(name, listInfo) ? " is put back as it was"
                                             : " holds again what another program saved under its name while it "
                                               "was rewritten, which is kept");
  }
  // A version saved just before the trade-back came to stand under the work
  // name: the newest goes back under the list's name.
  state = State::kCommitted;
  back = platform::ExchangeNames(dir, kTmpName, name);
  if (!back.ok()) {
    return dir.path + kTmpName + " holds the newest version that another program saved as " + listPath +
           ", which could not be put back (" + back.reason + "); move it there by hand";
  }
  return listPath + " holds the newest version that another program saved there during the swap; " + dir.path +
         kTmpName + " holds an older one, left for you to judge";
}

void Replacement::Abandon(const std::string& why) {
  std::string result;
  switch (state) {
    case State::kSwapped:
    case State::kSwappedAlone:
      result = PutBack();
      break;
    default:
      Undo();
      result = listPath + " is left as it was";
      break;
  }
  throw Failure{why + "; " + result, true};
}

void Replacement::MakeWorkFile() {
  // A list that this run may not replace is found out before anything is
  // made: a second name made for it could not be removed either.
  platform::Result may = platform::ProbeReplace(dir, name);
  if (may.fault == platform::Fault::kNotPermitted) {
    platform::FileInfo directory;
    const bool known = platform::InfoOfHandle(dir.handle, directory).ok();
    throw Failure{"listhop: " + listPath + " cannot be replaced by this user: it belongs to " +
                      platform::UserName(listInfo.owner) + " and the directory " + dir.path + " is sticky" +
                      (known ? " and belongs to " + platform::UserName(directory.owner) : std::string()) + " (" +
                      may.reason + "); nothing is changed",
                  true};
  }
  if (!dir.locked && !SwapsWithoutLock()) {
    throw Failure{"listhop: " + listPath + " is not rewritten: the directory " + dir.path +
                      " could not be locked, and without the lock a version that another program saves by rename "
                      "cannot be told from another run's work file, so nothing is renamed. Run listhop where the "
                      "directory can be locked, or set LISTHOP_WITHOUT_LOCK=yes to go on without it (man listhop "
                      "says what that risks)",
                  true};
  }
  const std::string path = dir.path + kDstName;
  // In a locked directory a work file is stale, or a link planted there,
  // and is removed rather than written through. Without the lock it may be
  // another run's, and stays: the exclusive create then refuses it.
  platform::FileInfo stale;
  if (dir.locked && platform::InfoOfName(dir, kDstName, stale).ok()) {
    platform::Result removed = platform::RemoveIfSame(dir, kDstName, stale);
    if (!removed.ok() && removed.fault != platform::Fault::kNotFound) {
      Fail("cannot remove the old work file " + path, removed);
    }
  }
  platform::Result created = platform::CreateExclusive(dir, kDstName, work);
  if (created.fault == platform::Fault::kExists && !dir.locked) {
    throw Failure{"listhop: the work file " + path +
                  " is in the way: another run may be rewriting lists here without a lock, or a stopped run left "
                  "it. Remove it once no run is going, then run again"};
  }
  if (!created.ok()) Fail("cannot create the work file " + path, created);
  Opened(work, true);
  platform::Result looked = platform::InfoOfHandle(work, workInfo);
  if (!looked.ok()) {
    Close(work);
    platform::Result removed = platform::RemoveName(dir, kDstName);
    throw Failure{"listhop: cannot read the status of the work file " + path + ": " + looked.reason + "; " +
                      (removed.ok() ? "it is removed, and " + listPath + " is left as it was"
                                    : "it could not be removed (" + removed.reason + "), remove it by hand; " +
                                          listPath + " is left as it was"),
                  true};
  }
  state = State::kWorkFile;
}

// The last look before the old list leaves its name: a list the board wrote
// to meanwhile keeps what the board wrote; a work file that another run
// without the lock replaced is not renamed.
void Replacement::LastLook(bool leased) const {
  if (leased && platform::LeaseBroken(list)) FailInUse(listPath);
  if (!Unchanged(dir, name, listInfo)) FailChanged(listPath);
  const std::string& where = state == State::kWorkAside ? kTmpName : kDstName;
  platform::FileInfo standing;
  platform::Result stood = platform::InfoOfName(dir, where, standing);
  if (!stood.ok() && stood.fault != platform::Fault::kNotFound) {
    Fail("cannot read the status of the work file " + dir.path + where, stood);
  }
  if (!stood.ok() || !platform::SameFile(standing, workInfo)) {
    throw Failure{"listhop: the work file " + dir.path + where + " for " + listPath +
                      " was replaced by another program (another run without a lock?); nothing is renamed, and the "
                      "list is left as it was",
                  true};
  }
}

// A second name left by a stopped run may be the last copy of an old list,
// and stays. Even one of the very list this run replaces stays: a run told
// to go on without the lock may be about to put it back.
void Replacement::FailIfSecondNameLeft() const {
  platform::FileInfo left;
  const platform::Result looked = platform::InfoOfName(dir, kTmpName, left);
  if (looked.ok() || looked.fault == platform::Fault::kDeletePending) FailInTheWay(dir, kTmpName);
}

// Where the system swaps two names in one step, the work file goes to the
// second work name and then trades names with the list: the list's name is
// never free, and what stood under it comes to stand under kTmpName, which
// no run removes unlooked at. That is the list that was opened, unless
// another program saved a new version by renaming it over the list
// meanwhile (as rsync, sed -i and editors do). Only a locked run
// exchanges. False where the system cannot: nothing changed.
bool Replacement::SwapByExchange(bool leased) {
  if (!dir.locked || exchangeRefused) return false;
  FailIfSecondNameLeft();
  platform::Result aside = platform::RenameIfFree(dir, kDstName, kTmpName);
  if (aside.fault == platform::Fault::kNotSupported) {
    exchangeRefused = true;
    return false;
  }
  if (aside.fault == platform::Fault::kExists) FailInTheWay(dir, kTmpName);
  if (!aside.ok()) Fail("cannot rename " + dir.path + kDstName + " to " + dir.path + kTmpName, aside);
  state = State::kWorkAside;
  LastLook(leased);
  platform::Result exchanged = platform::ExchangeNames(dir, kTmpName, name);
  if (exchanged.fault == platform::Fault::kNotSupported) {
    exchangeRefused = true;
    platform::Result back = platform::RenameIfFree(dir, kTmpName, kDstName);
    if (!back.ok())
      Abandon("listhop: cannot rename " + dir.path + kTmpName + " back to " + kDstName + ": " + back.reason);
    state = State::kWorkFile;
    return false;
  }
  if (!exchanged.ok())
    Abandon("listhop: cannot swap " + dir.path + kTmpName + " and " + listPath + ": " + exchanged.reason);
  state = State::kSwapped;
  // What another program put under the list's name after the exchange is
  // newer than both lists and stays (PutBack sees to it).
  const Seen atName = Look(name, workInfo);
  if (atName == Seen::kUnknown) Abandon("listhop: cannot look at " + listPath + " after the swap");
  if (atName == Seen::kOther) Abandon("listhop: " + listPath + " was replaced by another program during the swap");
  const Seen atTmp = Look(kTmpName, listInfo);
  if (atTmp == Seen::kUnknown) Abandon("listhop: cannot look at " + dir.path + kTmpName + " after the swap");
  if (atTmp == Seen::kOther) {
    Abandon("listhop: " + listPath +
            " was replaced by another program while it was rewritten (a new version saved under its name?)");
  }
  if (leased && platform::LeaseBroken(list)) Abandon(InUseWhy(listPath));
  if (!Unchanged(dir, kTmpName, listInfo)) Abandon("listhop: " + listPath + " changed while it was rewritten");
  return true;
}

// Elsewhere the old list gets a second name first, so that it can go back
// under its name when a board or another program touched the list while it
// was replaced. A version saved by rename between the last look and the
// rename is lost there: those two calls are the window left.
void Replacement::SwapBySecondName(bool leased) {
  platform::Result linked = platform::GiveSecondName(dir, name, kTmpName);
  if (linked.fault == platform::Fault::kExists || linked.fault == platform::Fault::kDeletePending)
    FailInTheWay(dir, kTmpName);
  if (linked.ok()) {
    // The name may have come to name another file since the last look (a
    // save, another run): then the second name is of that file.
    platform::FileInfo second;
    const platform::Result looked = platform::InfoOfName(dir, kTmpName, second);
    if (looked.ok() && !platform::SameFile(second, listInfo)) {
      Remove(kTmpName, second);
      FailChanged(listPath);
    }
    state = State::kSecondName;
  } else if (linked.fault != platform::Fault::kRefused) {
    Fail("cannot give " + listPath + " the second name " + dir.path + kTmpName, linked);
  } else if (!dir.locked) {
    // Without the lock another run may replace the work file between the
    // last look and the rename, and without a second name the old list
    // could not go back.
    throw Failure{"listhop: " + listPath + " cannot be given a second name (" + linked.reason + ") and the directory " +
                      dir.path +
                      " is not locked: another run could put its list under this name with nothing to put back, so "
                      "nothing is renamed; the list is left as it was",
                  true};
  }
  // The last look comes right before the rename, the one call left.
  LastLook(leased);
  const bool second = state == State::kSecondName;
  platform::Result renamed = platform::RenameOver(dir, kDstName, name);
  if (renamed.fault == platform::Fault::kInUse && list != platform::kNoHandle) {
    // Where the system replaces no open file, this run's own handle on the
    // list keeps the rename out: it is let go of, and the rename made once
    // more. Whether a writer opened the old list meanwhile, BoardOpened
    // tells.
    Close(list);
    listReleased = true;
    renamed = platform::RenameOver(dir, kDstName, name);
  }
  if (renamed.fault == platform::Fault::kInUse) FailHeld(listPath);
  if (!renamed.ok()) Fail("cannot rename " + dir.path + kDstName + " to " + listPath, renamed);
  state = second ? State::kSwapped : State::kSwappedAlone;

  // The name must now name the file this run wrote: what another program
  // saved there since is newer, and stays. A board that wrote to the old
  // list since the last look, or opened it for writing, keeps what it wrote.
  const Seen atName = Look(name, workInfo);
  if (atName == Seen::kUnknown) Abandon("listhop: cannot look at " + listPath + " after the rename");
  if (atName == Seen::kOther) Abandon("listhop: " + listPath + " was replaced by another program during the swap");
  if (second) {
    if (BoardOpened(leased)) Abandon(InUseWhy(listPath));
    if (!Unchanged(dir, kTmpName, listInfo)) Abandon("listhop: " + listPath + " changed while it was rewritten");
  }
}

bool Replacement::BoardOpened(bool leased) const {
  if (leased && list != platform::kNoHandle && platform::LeaseBroken(list)) return true;
  if (!listReleased || state != State::kSwapped) return false;
  // A writer that opened the old list, now under its second name, keeps a
  // reader out.
  platform::Handle probe = platform::kNoHandle;
  const platform::Result opened = platform::OpenForReading(dir, kTmpName, probe);
  if (opened.ok()) platform::CloseFile(probe);
  return opened.fault == platform::Fault::kInUse;
}

void Replacement::Swap(bool leased) {
  platform::InfoOfHandle(work, workWritten);
  if (!SwapByExchange(leased)) SwapBySecondName(leased);
}

bool Replacement::NewListWritten() const {
  platform::FileInfo now;
  return work != platform::kNoHandle && platform::InfoOfHandle(work, now).ok() && now.size != workWritten.size;
}

void Replacement::Commit() {
  const bool oldUnderTmp = state == State::kSwapped;
  state = State::kCommitted;
  if (!oldUnderTmp) return;
  const platform::Result removed = RemoveWhileSame(dir, kTmpName, listInfo);
  if (removed.ok() || removed.fault == platform::Fault::kNotFound || removed.fault == platform::Fault::kOtherFile)
    return;
  throw Failure{"listhop: " + listPath + " is rewritten, but its old version could not be removed: " + removed.reason +
                    "; it stays as " + dir.path + kTmpName + ", remove it by hand",
                true};
}

}  // namespace listhop::replace
