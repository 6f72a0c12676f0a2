// The model's file system: one directory of names, the files behind them,
// the handles that actors hold, the directory lock and the leases or share
// modes. Its switches give the file systems and systems the swap meets, and
// the mutations that prove the checker can fail.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "model/wire.h"

namespace listhop::model {

struct Switches {
  bool hardLinks = true;        // off: FAT
  bool lockWorks = true;        // off: NFS without locks (ENOLCK) for every run
  bool leases = true;           // off: NFS, or a system without read leases
  bool windowsSharing = false;  // a handle without delete sharing keeps a rename and a removal out
  bool atomicRename = true;     // off: a rename over a name removes the target first, one step apart
  bool exchangeNames = true;    // off: ExchangeNames gives kNotSupported
  // The numbers of files still held open are given to new files, as an
  // open handle pinned no number: how the work file stood before it was
  // held open through the swap.
  bool reuseOpenNumbers = false;
  // Off: a lock that succeeds without excluding anyone, as on a share that
  // two hosts mount without lock forwarding.
  bool lockExcludes = true;
  // Off: FAT, which keeps no owners or modes, and gives a file renamed over
  // another the stamp of the one it replaced.
  bool ownersAndModes = true;
  bool stampOnRename = false;
  // The user the runs run as (0: root), and a sticky directory of root's.
  std::uint32_t runner = 0;
  bool sticky = false;
  // Windows: the system's codes instead of errno values.
  bool windowsCodes = false;
};

// Mutations of the fake, each of which a sound checker must catch.
enum class Mutation : std::uint8_t {
  kNone,
  kIdentityCheckPasses,       // a run's look at its work file's name always finds its own file
  kNoPutBack,                 // the rename that puts the old list back does nothing
  kLockedRemovesAnyWorkFile,  // a locked run's removal of a stale work file takes the second name too
  kLinkErrorIsNoHardLinks,    // a second name fails with EIO, and it reads as "no hard links"
  kLeaseCheckSkipped,         // a broken lease is never told
};

struct Inode {
  platform::FileKind kind = platform::FileKind::kRegular;
  std::string content;  // a link's target for a link
  std::uint32_t mode = 0644;
  std::uint32_t owner = 0, group = 0;
  std::int64_t accessStamp = 0, modifyStamp = 0;
  std::uint64_t links = 0;
  int creator = -1;          // the actor that made it (-1: the scenario's setup or a scripted actor)
  std::uint64_t serial = 0;  // never given twice, unlike the number
};

struct OpenFile {
  int actor = 0;
  std::uint64_t inode = 0;
  bool reads = false, writes = false, appends = false;
  bool sharesDelete = true, sharesWrite = true;  // Windows only
  bool leased = false, leaseBroken = false;
  std::uint64_t pos = 0;
};

struct FileSystem {
  Switches switches;
  Mutation mutation = Mutation::kNone;
  std::map<std::string, std::uint64_t> names;
  std::map<std::uint64_t, Inode> inodes;
  std::map<std::int64_t, OpenFile> handles;
  std::optional<int> lockHolder;
  std::int64_t clock = 1000;
  std::int64_t nextHandle = 10;
  std::uint64_t serials = 0;
  std::uint64_t nextGhost = 1000000;
  // The actor's last work file, for the identity mutation.
  std::map<int, std::uint64_t> lastCreated;
  std::map<int, std::string> renamedOnto;
  // A rename over a name that is half done (no atomic rename): the actor,
  // and the name it removed.
  std::optional<std::pair<int, std::string>> halfRename;
  // A remove-if-same that looked and found the file: the actor, and the
  // name it removes at its next step.
  std::map<int, std::string> halfRemove;
  // Who last put a file under each name by a rename or an exchange.
  std::map<std::string, int> placedBy;
  // The names whose removal or move a failed call left undone.
  std::set<std::string> failedMoves;

  // A new file under `name`, numbered as ext4 and tmpfs number: the lowest
  // number free.
  std::uint64_t Create(const std::string& name, const std::string& content, std::uint32_t mode = 0644);
  // Drops the file once no name and no handle (or, reusing numbers, no
  // name) keeps it.
  void Release(std::uint64_t inode);
  void Unlink(const std::string& name);
  // Every handle of the actor closed and its lock let go: its process ended.
  void EndActor(int actor);
  std::int64_t Open(int actor, std::uint64_t inode, bool reads, bool writes, bool sharesDelete, bool sharesWrite);
  // The Windows share check of an open for `writes` against the handles of
  // others: false when one keeps it out.
  bool SharingAllows(int actor, std::uint64_t inode, bool writes, bool sharesWrite) const;
  // Whether the runner may rename over or remove the file: in a sticky
  // directory of root's, only its own.
  bool MayReplace(int actor, std::uint64_t inode) const;
  // Whether a handle of another actor without delete sharing holds the file.
  bool HeldAgainstDelete(int actor, std::uint64_t inode) const;
  // Breaks the leases that others hold on the file.
  void BreakLeases(int actor, std::uint64_t inode);
  platform::FileInfo InfoOf(std::uint64_t inode) const;
  // A hash of everything a later step can observe.
  std::uint64_t Hash() const;

  // Performs a run's request. `blocked` is set, and nothing done, when the
  // call must wait (a lock another process holds).
  Reply Perform(int actor, const Request& request, bool& blocked);
};

}  // namespace listhop::model
