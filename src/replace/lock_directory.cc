/*
 * Takes the run's lock on the directory of the lists and leaves the outcome in dir.locked, which
 * the replacement steps read to decide how they may rename. The first attempt does not wait; only
 * a lock held elsewhere leads to a second, timed one, after a message naming the holder. Other
 * faults let the run go on unlocked with a warning.
 */
#include "replace/lock_directory.h"

#include "report/report.h"
#include "text/read_whole_number.h"

namespace listhop::replace {

namespace {

constexpr unsigned kDefaultLockWaitSeconds = 600;

// Only prints the warning. The stop it announces comes later, when Replacement::MakeWorkFile finds
// both dir.locked and SwapsWithoutLock() false.
void GoOnUnlocked(const platform::Directory& dir, const platform::Result& outcome) {
  platform::WarnOnErrorOutput("listhop: cannot lock the directory " + dir.path + ": " + outcome.reason +
                              (SwapsWithoutLock() ? "; going on without the lock, as LISTHOP_WITHOUT_LOCK says"
                                                  : "; a list that needs rewriting stops the run"));
}

constexpr int kMostLockWaitSeconds = 86400;

// LISTHOP_LOCK_WAIT, seconds, where it is a whole number from 1 on.
unsigned LockWaitSeconds() {
  const text::Line value = platform::LookupEnv("LISTHOP_LOCK_WAIT");
  const text::WholeNumber seconds = text::ReadWholeNumber(value.view());
  // Both ends are usable: 1 and 86400 (24 hours) are taken, while 0 and 86401 give the default of
  // 600. UnusableLockWaitWarning tests the same bounds, so change both together, or the warning
  // and the real wait would disagree.
  if (value.empty() || !seconds.ok() || seconds.value < 1 || seconds.value > kMostLockWaitSeconds) {
    return kDefaultLockWaitSeconds;
  }
  return static_cast<unsigned>(seconds.value);
}

// Who holds the lock, as far as the system tells: the lock is taken by
// any process that may read the directory, not by listhop alone.
std::string Holder(const platform::Directory& dir) {
  platform::LockHolder holder;
  if (!platform::HolderOfLock(dir, holder).ok()) return "another process (another run of listhop?) holds";
  const std::string pid = holder.pid > 0 ? "process " + std::to_string(holder.pid) : std::string();
  if (holder.program == "listhop") return "another run of listhop" + (pid.empty() ? "" : " (" + pid + ")") + " holds";
  // The verb is part of the result, and callers append " the lock of ": pid 41 with program
  // "backup" gives "process 41 (backup) holds".
  return (pid.empty() ? "another process" : pid) + (holder.program.empty() ? "" : " (" + holder.program + ")") +
         " holds";
}

// Whole minutes are shown as minutes: 600 gives "10 minutes" and 60 "1 minute", while 90 stays "90
// seconds".
std::string Duration(unsigned seconds) {
  if (seconds % 60 == 0) return std::to_string(seconds / 60) + " minute" + (seconds == 60 ? "" : "s");
  return std::to_string(seconds) + " second" + (seconds == 1 ? "" : "s");
}

}  // namespace

std::string UnusableLockWaitWarning() {
  const std::string set(platform::LookupEnv("LISTHOP_LOCK_WAIT").view());
  if (set.empty()) return {};
  const text::WholeNumber seconds = text::ReadWholeNumber(set);
  const std::string used = "; the default wait of " + Duration(kDefaultLockWaitSeconds) + " is used";
  if (!seconds.ok()) return "listhop: LISTHOP_LOCK_WAIT '" + set + "' is not a whole number of seconds" + used;
  if (seconds.value >= 1 && seconds.value <= kMostLockWaitSeconds) return {};
  return "listhop: LISTHOP_LOCK_WAIT '" + set + "' is outside 1 to " + std::to_string(kMostLockWaitSeconds) +
         " seconds" + used;
}

// The match is exact: "YES" or "1" leaves this off.
bool SwapsWithoutLock() { return platform::LookupEnv("LISTHOP_WITHOUT_LOCK").view() == "yes"; }

void LockDirectory(platform::Directory& dir) {
  const std::string waitWarning = UnusableLockWaitWarning();
  if (!waitWarning.empty()) platform::WarnOnErrorOutput(waitWarning);
  platform::Result locked = platform::LockDirectory(dir, 0);
  if (locked.fault == platform::Fault::kInUse) {
    const unsigned wait = LockWaitSeconds();
    const std::string holder = Holder(dir);
    platform::WarnOnErrorOutput("listhop: " + holder + " the lock of " + dir.path +
                                "; waiting for it to end, at most " + Duration(wait));
    // Until the stop signals are caught, Ctrl-C ends the wait at once.
    locked = platform::LockDirectory(dir, wait);
    if (locked.fault == platform::Fault::kInUse) {
      // The holder is looked up afresh, as the lock may have changed hands during the wait.
      report::ReportError(report::ErrorCode::kFileOperation, "listhop: " + Holder(dir) + " the lock of " + dir.path +
                                                                 " still after " + Duration(wait) +
                                                                 "; no list is changed, run listhop again later");
    }
  }
  // The timed attempt can also end in a fault other than kInUse, which lands here as unlocked too.
  dir.locked = locked.ok();
  if (!dir.locked) GoOnUnlocked(dir, locked);
}

}  // namespace listhop::replace
