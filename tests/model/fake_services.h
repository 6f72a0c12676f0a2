// The platform primitives of a Listhop run in a process of the checker's:
// every file-system call is a request to the checker, which performs it on
// the model's file system when it schedules it, and replies.
#pragma once

namespace listhop::model {

// The pipes to the checker, set in the run's process before driver::Run.
void ConnectToChecker(int requestFd, int replyFd);

// The one directory of the model, as a run opens it.
inline constexpr const char* kModelDirectory = "/lists/";

}  // namespace listhop::model
