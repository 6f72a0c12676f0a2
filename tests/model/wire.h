// The messages between a Listhop run in its own process and the checker
// that owns the model's file system: one request per platform primitive,
// one reply each, framed by length over a pair of pipes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"

namespace listhop::model {

enum class Op : std::uint8_t {
  kLockDirectory,
  kStartSearch,
  kIsOrdinaryFile,
  kKindOf,
  kOpenForReading,
  kInfoOfHandle,
  kInfoOfName,
  kBeginLease,
  kLeaseBroken,
  kCreateExclusive,
  kRemoveName,
  kRemoveIfSame,
  kGiveSecondName,
  kRenameOver,
  kRenameIfFree,
  kExchangeNames,
  kProbeReplace,
  kSetOwner,
  kSetMode,
  kSetStamps,
  kSyncFile,
  kSyncDirectory,
  kReadBlock,
  kReadBlockAt,
  kWriteBlock,
  kCloseFile,
  // Not file-system calls: console text, and the end of the process.
  kOutput,
  kExit,
};
const char* OpName(Op op);

struct Request {
  Op op = Op::kExit;
  std::int64_t handle = -1;
  std::string name;
  std::string other;  // the second name of a rename or a link
  platform::FileInfo info;
  std::uint32_t a = 0, b = 0;  // owner and group, or a mode
  std::string data;            // WriteBlock, kOutput
  std::uint64_t number = 0;    // ReadBlock: size; LockDirectory: seconds to wait; kExit: the exit status
  std::uint64_t offset = 0;    // ReadBlockAt: where
};

struct Reply {
  platform::Result outcome;
  std::int64_t handle = -1;
  platform::FileInfo info;
  std::string data;
  std::vector<std::string> names;
  std::int64_t number = 0;
  bool flag = false;
};

std::string Encode(const Request& request);
std::string Encode(const Reply& reply);
bool Decode(const std::string& bytes, Request& request);
bool Decode(const std::string& bytes, Reply& reply);

// One framed message; false when the other end is gone.
bool SendMessage(int fd, const std::string& bytes);
bool ReceiveMessage(int fd, std::string& bytes);

}  // namespace listhop::model
