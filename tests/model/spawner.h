// The runs' processes, forked by a small process of their own: a fork
// copies the page tables of the process it is made from, and then every
// page that either side writes, which for the checker, with its map of the
// states seen, cost more than the run itself.
#pragma once

#include <sys/types.h>

#include <string>

namespace listhop::model {

// Starts this process's spawner, where none runs yet; called while the
// process is still small, before the search.
void StartSpawner();

// A run of Listhop on `parameter` in a new process that talks to the
// checker over the two pipe ends given (both are closed here). The process
// ends by itself once the checker closes its ends; it is never waited for.
pid_t SpawnRun(int requestFd, int replyFd, const std::string& parameter);

}  // namespace listhop::model
