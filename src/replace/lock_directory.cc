#include "replace/lock_directory.h"

namespace listhop::replace {

namespace {

void GoOnUnlocked(const dos::Directory& dir, const dos::Outcome& outcome) {
  dos::WarnOnErrorOutput("listhop: cannot lock the directory " + dir.path + ": " + outcome.reason +
                         "; going on without the lock");
}

}  // namespace

void LockDirectory(dos::Directory& dir) {
  dos::Outcome locked = dos::LockDirectory(dir, false);
  if (locked.fault == dos::Fault::kInUse) {
    dos::WarnOnErrorOutput("listhop: another run is rewriting lists in " + dir.path + "; waiting for it to end");
    // Until the stop signals are caught, Ctrl-C ends the wait at once.
    locked = dos::LockDirectory(dir, true);
  }
  dir.locked = locked.ok();
  if (!dir.locked) GoOnUnlocked(dir, locked);
}

}  // namespace listhop::replace
