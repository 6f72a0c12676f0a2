// The run's lock on the directory of the lists, so that two runs never
// share the work files.
#pragma once

#include <string>

#include "platform/services.h"

namespace listhop::replace {

// Takes the lock, waiting while another process holds it, at most 10
// minutes (LISTHOP_LOCK_WAIT, in seconds, sets another time); then the run
// stops with 7. Sets `dir.locked`.
// Where the file system cannot lock, a note on standard error says so; the
// first list that needs rewriting then stops the run, unless
// SwapsWithoutLock. A run without the lock takes no work file it finds for
// stale, and gives up a list that can get no second name.
void LockDirectory(platform::Directory& dir);
// LISTHOP_WITHOUT_LOCK=yes: lists are rewritten in a directory that cannot
// be locked, at the risk that a version another program saves by rename
// is taken for another run's work file.
bool SwapsWithoutLock();

// For a LISTHOP_LOCK_WAIT that is set but unusable: the value, why, and the
// wait used instead, as a line for standard error; empty otherwise. The
// lock says it, in every run in place.
std::string UnusableLockWaitWarning();

}  // namespace listhop::replace
