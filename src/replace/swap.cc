#include "replace/swap.h"

#include <vector>

#include "platform/file_status.h"
#include "reformat/reformat_file.h"
#include "replace/carry_over.h"
#include "replace/not_a_list.h"
#include "replace/replacement.h"
#include "replace/write_on_change.h"
#include "report/report.h"

namespace listhop::replace {

namespace {

constexpr unsigned kHeldRetryMilliseconds = 3000;
constexpr unsigned kRetryStepMilliseconds = 100;

// Where the console stands, for the line a stop signal ends the run with.
struct Progress {
  std::string listPath;
  bool lineOpen = true;  // "Wrapping NAME" waits for its end
};

void CheckSignal(const Progress& progress) {
  const int signal = platform::StopSignal();
  if (signal == 0) return;
  const std::string name = report::SignalName(signal);
  if (progress.lineOpen) throw Stopped{", stopped by " + name + ": left as it was."};
  throw Stopped{"Stopped by " + name + ": " + progress.listPath + " left as it was."};
}

// After the pass and the writes that end it: a stop signal, or a failure
// that the text files left pending, stops the run here.
void CheckPass(const Progress& progress, const Replacement& r) {
  if (platform::FileStatusSet() && platform::FileStatusFailure().op == platform::FileOp::kStopped)
    platform::TakeFileStatus();
  CheckSignal(progress);
  if (!platform::FileStatusSet()) return;
  const bool inUse =
      platform::LeaseBroken(r.list) || platform::FileStatusFailure().op == platform::FileOp::kLeaseBroken;
  std::string line =
      inUse ? report::InUseLine(progress.listPath) : r.FailureLine() + "; " + progress.listPath + " is left as it was";
  platform::TakeFileStatus();
  throw Failure{line, true, inUse};
}

// Opens the list, never through a link and only while it is a regular file
// that no other program has open for writing, and leases it.
void OpenList(Replacement& r, bool& leased) {
  platform::Result opened = platform::OpenForReading(r.dir, r.name, r.list);
  if (opened.fault == platform::Fault::kInUse) FailHeld(r.listPath);
  if (!opened.ok()) Fail("cannot open " + r.listPath, opened);
  r.Opened(r.list);
  platform::Result looked = platform::InfoOfHandle(r.list, r.listInfo);
  if (!looked.ok()) Fail("cannot read the status of " + r.listPath, looked);
  if (r.listInfo.kind != platform::FileKind::kRegular) {
    throw Failure{"listhop: " + r.listPath + " is no longer a regular file; it is left alone", true};
  }
  platform::Result lease = platform::BeginLease(r.list);
  if (lease.fault == platform::Fault::kInUse) FailInUse(r.listPath);
  // Without a lease only the change check sees what a writer did.
  leased = lease.ok();
}

// The handle that the output is compared with the list through: the
// list's own where a read at a position leaves the pass's position alone,
// else a second one. Where a second handle cannot be had on the same file,
// none: the output counts as differing from its first byte.
platform::Handle OpenCompare(Replacement& r) {
  if (platform::kReadAtKeepsPosition) return r.list;
  if (!platform::OpenForReading(r.dir, r.name, r.compare).ok()) {
    r.compare = platform::kNoHandle;
    return r.compare;
  }
  r.Opened(r.compare);
  platform::FileInfo info;
  if (!platform::InfoOfHandle(r.compare, info).ok() || !platform::SameFile(info, r.listInfo)) r.Close(r.compare);
  return r.compare;
}

// Waits a little for a program that holds the list so that no rename can
// replace it, then gives up, before anything of the swap is made.
void WaitUntilReplaceable(const Replacement& r, const Progress& progress) {
  platform::Result probe = platform::ProbeReplace(r.dir, r.name);
  for (unsigned waited = 0; probe.fault == platform::Fault::kInUse && waited < kHeldRetryMilliseconds;
       waited += kRetryStepMilliseconds) {
    platform::Pause(kRetryStepMilliseconds);
    CheckSignal(progress);
    probe = platform::ProbeReplace(r.dir, r.name);
  }
  if (probe.fault == platform::Fault::kInUse) FailHeld(r.listPath);
  if (!probe.ok()) Fail("cannot open " + r.listPath + " to replace it", probe);
}

// Leaves a file that is no list as it was, its work file removed where one
// was made, and says `why` on standard error.
ListFate LeaveUnchanged(Replacement& r, const std::string& why, Progress& progress) {
  report::SayLine(", left unchanged.");
  progress.lineOpen = false;
  if (r.state == Replacement::State::kWorkFile) {
    r.Close(r.work);
    platform::Result removed = platform::RemoveIfSame(r.dir, kDstName, r.workInfo);
    r.state = Replacement::State::kNothing;
    if (!removed.ok()) Fail("cannot remove " + r.dir.path + kDstName, removed);
  }
  platform::WarnOnErrorOutput("listhop: " + r.listPath + " " + why + ", left unchanged");
  CheckSignal(progress);
  return ListFate::kLeftAlone;
}

ListFate Rewrite(Replacement& r, Buffers& buffers, const reformat::Settings& settings) {
  const platform::Directory& dir = r.dir;
  Progress progress{r.listPath};
  bool leased = false;
  OpenList(r, leased);
  platform::TextFile& listFile = buffers.list;
  platform::Attach(listFile, r.list);
  listFile.checksKind = true;
  // A first block with a NUL is all that is read of a program or an
  // archive.
  platform::FillBuffer(listFile);
  CheckPass(progress, r);
  if (listFile.holdsNul) return LeaveUnchanged(r, WhyNotAList(listFile), progress);
  const platform::Handle compare = OpenCompare(r);

  OutputWatch watch;
  WatchOutput(watch, buffers.work, r, compare, buffers.compare, sizeof buffers.compare);
  buffers.work.writesBehind = true;
  reformat::ReformatFile(listFile, buffers.work, settings);
  ThrowWatchFailure(watch);
  const std::string why = WhyNotAList(listFile);
  if (!why.empty() && !platform::FileStatusSet()) return LeaveUnchanged(r, why, progress);
  CheckPass(progress, r);
  const bool same = SameAsList(watch);
  CheckPass(progress, r);
  report::SayLine(", done!");
  progress.lineOpen = false;
  CheckPass(progress, r);
  // The list holds what this run would write: it stays as it is, its file
  // number, other names and stamps with it.
  if (same) return ListFate::kAlreadyNew;
  r.Close(r.compare);

  platform::FlushBuffer(buffers.work);
  CheckPass(progress, r);

  // The sync at its end reports what a file system tells only then (NFS).
  const std::vector<std::string> notes = CarryOver(r.work, r.list, r.listInfo, r.listPath);
  CheckPass(progress, r);
  // The work file stays open until the swap is done: while it is open no
  // other file can get its identity, which the checks rely on.
  WaitUntilReplaceable(r, progress);
  CheckSignal(progress);

  // The swap; from here a stop signal waits until it is done.
  r.Swap(leased);

  // FUSE FAT gives a file renamed over another the stamp of the one it
  // replaced: the stamp goes on again, through the handle of the file this
  // run wrote, never by name.
  platform::Result stamped = platform::SetStamps(r.work, r.listInfo);
  if (!stamped.ok() && stamped.fault != platform::Fault::kNotSupported) {
    r.Abandon("listhop: cannot give " + r.listPath + " its time stamp: " + stamped.reason);
  }
  // Where the directory cannot be flushed (a runner who may not open it
  // for that, a file system without the flush), the renames' own
  // write-through is all there is.
  platform::Result synced = platform::SyncDirectory(dir);
  if (!synced.ok() && synced.fault != platform::Fault::kNotPermitted &&
      synced.fault != platform::Fault::kNotSupported) {
    r.Abandon("listhop: cannot write the directory " + dir.path + " to disk: " + synced.reason);
  }
  // The last look at the lease, after the sync: a board whose open found
  // the old list just before the swap has reached the lease by now, and
  // what it writes goes to the old list, which goes back under its name.
  if (r.BoardOpened(leased)) r.Abandon(InUseWhy(r.listPath));
  r.Commit();
  r.Close(r.work);
  r.Close(r.list);
  if (platform::FileStatusSet()) {
    std::string line = r.FailureLine() + "; " + r.listPath + " is rewritten";
    platform::TakeFileStatus();
    throw Failure{line, true};
  }
  for (const std::string& note : notes) platform::WarnOnErrorOutput(note);
  // As with any rewrite by a new file: the other hard links keep the old.
  if (r.listInfo.links > 1) {
    const std::uint64_t others = r.listInfo.links - 1;
    platform::WarnOnErrorOutput("listhop: " + r.listPath + " had " + std::to_string(others) + " other name" +
                                (others > 1 ? "s" : "") + ", which still hold" + (others > 1 ? "" : "s") +
                                " the old text (find -samefile shows them before a rewrite)");
  }
  return ListFate::kReplaced;
}

}  // namespace

ListFate ReplaceList(const platform::Directory& dir, const std::string& name, Buffers& buffers,
                     const reformat::Settings& settings) {
  Replacement r(dir, name);
  try {
    return Rewrite(r, buffers, settings);
  } catch (Failure& failure) {
    if (failure.saysState) throw;
    // What the list holds now goes with every failure.
    if (r.state == Replacement::State::kSwapped || r.state == Replacement::State::kSwappedAlone) {
      r.Abandon(failure.line);
    }
    failure.line +=
        "; " + r.listPath + (r.state == Replacement::State::kCommitted ? " is rewritten" : " is left as it was");
    failure.saysState = true;
    throw;
  }
}

}  // namespace listhop::replace
