/*
 * Keeps a small file system in memory and performs the actors' requests on it one step at a time.
 * Names lead to inode numbers, inodes hold content and link counts, and a handle ties an actor to
 * an inode; a file lasts until its last name and last handle are gone. Perform looks up the name
 * and handle of a request, applies the switches and the mutation, and changes the state. A call
 * that takes two steps reports blocked and must be performed again with the same request. EndActor
 * drops what an actor held, and Hash condenses the state into one number.
 */
#include "model/file_system.h"

#include <cerrno>
#include <functional>

#include "select/work_list.h"

namespace listhop::model {

namespace {

platform::Result Fail(platform::Fault fault, int code, const char* reason) { return {fault, code, reason}; }
platform::Result NotFound() { return Fail(platform::Fault::kNotFound, ENOENT, "No such file or directory"); }
platform::Result Exists() { return Fail(platform::Fault::kExists, EEXIST, "File exists"); }
platform::Result Shared() {
  return Fail(platform::Fault::kInUse, 32,
              "The process cannot access the file because it is being used by another process.");
}
platform::Result BadHandle() { return Fail(platform::Fault::kOther, EBADF, "Bad file descriptor"); }
platform::Result NotPermitted() { return Fail(platform::Fault::kNotPermitted, EPERM, "Operation not permitted"); }
platform::Result NoOwners() { return Fail(platform::Fault::kNotSupported, ENOTSUP, "Operation not supported"); }

// The most a read gives: a list is read in several blocks.
constexpr std::size_t kReadBlock = 100;

// Multiplying after each xor makes the result depend on the order of the values. The unsigned
// product may wrap, which is well defined.
void Mix(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL; }
// std::hash need only agree with itself within one execution of the program, so these hashes must
// not be stored and compared across executions.
void Mix(std::uint64_t& h, const std::string& s) { Mix(h, std::hash<std::string>{}(s)); }

}  // namespace

// Takes the lowest free number from 11 up, so a removed file's number comes back: with 11 and 13
// in use the next file gets 12. An equal inode number therefore does not prove the same file. The
// caller must make sure the name is free, since its entry is simply overwritten.
std::uint64_t FileSystem::Create(const std::string& name, const std::string& content, std::uint32_t mode) {
  std::uint64_t number = 11;
  while (inodes.count(number) != 0) ++number;
  Inode& inode = inodes[number];
  inode.content = content;
  inode.mode = mode;
  inode.accessStamp = inode.modifyStamp = ++clock;
  inode.links = 1;
  inode.serial = ++serials;
  if (!switches.ownersAndModes) inode.mode = 0644;
  names[name] = number;
  return number;
}

// Must be called after each drop of a link or handle. A nameless file that is still open stays,
// or, with reuseOpenNumbers, moves to a ghost number so that Create can give its old number away
// at once. The handles must follow it there, or they would read the new file.
void FileSystem::Release(std::uint64_t number) {
  auto it = inodes.find(number);
  if (it == inodes.end() || it->second.links > 0) return;
  bool held = false;
  for (const auto& [id, open] : handles) held = held || open.inode == number;
  if (held && !switches.reuseOpenNumbers) return;
  if (held) {
    // The handles keep the file, under a number that no new file gets.
    const std::uint64_t ghost = nextGhost++;
    inodes[ghost] = it->second;
    for (auto& [id, open] : handles) {
      if (open.inode == number) open.inode = ghost;
    }
  }
  inodes.erase(number);
}

void FileSystem::Unlink(const std::string& name) {
  auto it = names.find(name);
  if (it == names.end()) return;
  const std::uint64_t number = it->second;
  names.erase(it);
  auto inode = inodes.find(number);
  if (inode != inodes.end()) {
    --inode->second.links;
    Release(number);
  }
}

// Repairs no names: an actor that ends between the two halves of a rename leaves the target gone
// and the source under its old name.
void FileSystem::EndActor(int actor) {
  for (auto it = handles.begin(); it != handles.end();) {
    if (it->second.actor != actor) {
      ++it;
      continue;
    }
    const std::uint64_t number = it->second.inode;
    // The entry goes before Release runs, which would otherwise count this handle as still holding
    // the file.
    it = handles.erase(it);
    Release(number);
  }
  if (lockHolder == actor) lockHolder.reset();
  if (halfRename && halfRename->first == actor) halfRename.reset();
  halfRemove.erase(actor);
}

// Tests no sharing itself, so that is left to the caller. An open for writing breaks the other
// actors' leases at once, before any byte is written.
std::int64_t FileSystem::Open(int actor, std::uint64_t inode, bool reads, bool writes, bool sharesDelete,
                              bool sharesWrite) {
  if (writes) BreakLeases(actor, inode);
  OpenFile& open = handles[nextHandle];
  open.actor = actor;
  open.inode = inode;
  open.reads = reads;
  open.writes = writes;
  open.sharesDelete = sharesDelete;
  open.sharesWrite = sharesWrite;
  return nextHandle++;
}

// Sharing must agree both ways: the open handles must allow the new access, and the new open must
// allow what they do. If one actor has a file open for writing, another's open for reading without
// sharesWrite is refused. An actor's own handles are passed over.
bool FileSystem::SharingAllows(int actor, std::uint64_t inode, bool writes, bool sharesWrite) const {
  if (!switches.windowsSharing) return true;
  for (const auto& [id, open] : handles) {
    if (open.actor == actor || open.inode != inode) continue;
    if (writes && !open.sharesWrite) return false;
    if (open.writes && !sharesWrite) return false;
  }
  return true;
}

// The rule of a sticky directory: only a file's owner may remove or replace it, except that user 0
// always may.
bool FileSystem::MayReplace(int, std::uint64_t inode) const {
  if (!switches.sticky || switches.runner == 0) return true;
  return inodes.at(inode).owner == switches.runner;
}

bool FileSystem::HeldAgainstDelete(int actor, std::uint64_t inode) const {
  if (!switches.windowsSharing) return false;
  for (const auto& [id, open] : handles) {
    if (open.actor != actor && open.inode == inode && !open.sharesDelete) return true;
  }
  return false;
}

// The writing actor's own leases hold. The mark outlasts the writer's handle, so the lease holder
// learns of it however late it asks.
void FileSystem::BreakLeases(int actor, std::uint64_t inode) {
  for (auto& [id, open] : handles) {
    if (open.actor != actor && open.inode == inode && open.leased) open.leaseBroken = true;
  }
}

// The number must exist, since at() throws otherwise. The device is the same for every file, so
// identity rests on the inode number alone.
platform::FileInfo FileSystem::InfoOf(std::uint64_t number) const {
  const Inode& inode = inodes.at(number);
  platform::FileInfo info;
  info.kind = inode.kind;
  info.device = 1;
  info.inode = number;
  info.size = inode.content.size();
  info.links = inode.links;
  info.mode = inode.mode;
  info.owner = inode.owner;
  info.group = inode.group;
  info.accessSeconds = inode.accessStamp;
  info.modifySeconds = inode.modifyStamp;
  return info;
}

// Mixes the parts in a fixed order. States that differ only in a part left out get the same hash,
// so keep this in step with the state that later steps depend on.
std::uint64_t FileSystem::Hash() const {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const auto& [name, number] : names) {
    Mix(h, name);
    Mix(h, number);
  }
  for (const auto& [number, inode] : inodes) {
    Mix(h, number);
    Mix(h, inode.content);
    Mix(h, static_cast<std::uint64_t>(inode.kind));
    Mix(h, inode.links);
    Mix(h, inode.mode);
    Mix(h, static_cast<std::uint64_t>(inode.modifyStamp));
  }
  for (const auto& [id, open] : handles) {
    Mix(h, static_cast<std::uint64_t>(id));
    Mix(h, static_cast<std::uint64_t>(open.actor));
    Mix(h, open.inode);
    Mix(h, open.pos);
    Mix(h, (open.leased ? 1U : 0U) | (open.leaseBroken ? 2U : 0U) | (open.writes ? 4U : 0U));
  }
  for (const auto& [number, inode] : inodes) {
    Mix(h, (static_cast<std::uint64_t>(inode.owner) << 32) | inode.group);
    Mix(h, static_cast<std::uint64_t>(inode.accessStamp));
  }
  for (const auto& [actor, name] : halfRemove) Mix(h, name + std::to_string(actor));
  for (const auto& [name, actor] : placedBy) Mix(h, name + std::to_string(actor));
  if (halfRename) Mix(h, halfRename->second + std::to_string(halfRename->first));
  // A free lock mixes as -1, which keeps it apart from a lock held by actor 0.
  Mix(h, static_cast<std::uint64_t>(lockHolder.value_or(-1)));
  // Stamps and handle numbers are given in order, and a later step sees them.
  Mix(h, static_cast<std::uint64_t>(clock));
  Mix(h, static_cast<std::uint64_t>(nextHandle));
  return h;
}

// When blocked comes back true the call is not finished and the same request is to be performed
// again. The lookups are then made afresh, because other actors may have changed the names in
// between.
Reply FileSystem::Perform(int actor, const Request& r, bool& blocked) {
  blocked = false;
  Reply reply;
  platform::Result& out = reply.outcome;
  auto named = names.find(r.name);
  const bool found = named != names.end();
  auto handle = handles.find(r.handle);
  // A handle number counts only for the actor that opened it; another actor is told it is a bad
  // handle.
  const bool open = handle != handles.end() && handle->second.actor == actor;
  switch (r.op) {
    case Op::kLockDirectory:
      if (!switches.lockWorks) {
        out = Fail(platform::Fault::kOther, ENOLCK, "No locks available");
      } else if (!switches.lockExcludes) {
        // Each host's lock is its own: taken, and nobody kept out.
      } else if (lockHolder && *lockHolder != actor) {
        // Only zero or not matters here: a waiting actor stays blocked as long as another holds
        // the lock, with no timeout.
        if (r.number > 0) {
          blocked = true;
        } else {
          out = Fail(platform::Fault::kInUse, EAGAIN, "Resource temporarily unavailable");
        }
      } else {
        lockHolder = actor;
      }
      break;
    case Op::kStartSearch:
      for (const auto& [name, number] : names) reply.names.push_back(name);
      break;
    case Op::kIsOrdinaryFile:
      reply.flag = found && inodes.at(named->second).kind == platform::FileKind::kRegular;
      break;
    case Op::kKindOf:
      reply.number = static_cast<std::int64_t>(found ? inodes.at(named->second).kind : platform::FileKind::kNone);
      break;
    case Op::kOpenForReading: {
      if (!found) {
        out = NotFound();
        break;
      }
      const Inode& inode = inodes.at(named->second);
      if (inode.kind == platform::FileKind::kLink) {
        out = Fail(platform::Fault::kOther, ELOOP, "Too many levels of symbolic links");
        break;
      }
      if (!SharingAllows(actor, named->second, false, false)) {
        out = Shared();
        break;
      }
      // Shares delete but not writing, so under windowsSharing a list being read does not keep
      // others from removing or replacing it.
      reply.handle = Open(actor, named->second, true, false, true, false);
      break;
    }
    case Op::kInfoOfHandle:
      if (!open) {
        out = BadHandle();
      } else {
        reply.info = InfoOf(handle->second.inode);
      }
      break;
    case Op::kInfoOfName:
      if (!found) {
        out = NotFound();
      } else {
        reply.info = InfoOf(named->second);
        // The look at the work file before the rename, and at the list's
        // name after it, find the run's own file, whatever stands there.
        const bool looksForOwn = r.name == select::kDstWorkName || r.name == renamedOnto[actor];
        // Only the inode number is swapped; the other fields still describe the file that really
        // has the name.
        if (mutation == Mutation::kIdentityCheckPasses && looksForOwn && lastCreated.count(actor) != 0) {
          reply.info.inode = lastCreated[actor];
        }
      }
      break;
    case Op::kBeginLease: {
      if (!open) {
        out = BadHandle();
        break;
      }
      if (switches.windowsSharing) break;  // the share mode of the open is the lease
      if (!switches.leases) {
        out = Fail(platform::Fault::kNotSupported, EINVAL, "Invalid argument");
        break;
      }
      // The actor's own writing handle refuses the lease too.
      for (const auto& [id, other] : handles) {
        if (other.inode == handle->second.inode && other.writes) out = Fail(platform::Fault::kInUse, EAGAIN, "busy");
      }
      if (out.ok()) handle->second.leased = true;
      break;
    }
    case Op::kLeaseBroken:
      // The mutation silences only this question; kReadBlock still fails on a broken lease.
      reply.flag = open && handle->second.leaseBroken && mutation != Mutation::kLeaseCheckSkipped;
      break;
    case Op::kCreateExclusive:
      if (found) {
        out = Exists();
      } else {
        const std::uint64_t number = Create(r.name, "", 0600);
        Inode& made = inodes.at(number);
        made.owner = made.group = switches.ownersAndModes ? switches.runner : 0;
        made.creator = actor;
        lastCreated[actor] = number;
        placedBy[r.name] = actor;
        reply.handle = Open(actor, number, true, true, true, false);
      }
      break;
    case Op::kRemoveName:
    case Op::kRemoveIfSame: {
      // As the real one does, a remove-if-same looks, and removes by name
      // at its next step: whatever the name names by then.
      const bool secondHalf = r.op == Op::kRemoveIfSame && halfRemove.erase(actor) != 0;
      // The first call finds no entry in halfRemove, so it compares, notes the name and blocks.
      // The second erases the entry and removes without comparing, even if another actor has put
      // its own file there in between. A plain kRemoveName does all in one step.
      const bool looks = r.op == Op::kRemoveIfSame && !secondHalf;
      if (!found) {
        out = NotFound();
      } else if (inodes.at(named->second).kind == platform::FileKind::kDirectory) {
        out = Fail(platform::Fault::kOther, EISDIR, "Is a directory");
      } else if (looks && named->second != r.info.inode) {
        out = Fail(platform::Fault::kOtherFile, 0, "names another file");
      } else if (looks) {
        halfRemove[actor] = r.name;
        blocked = true;
      } else if (!MayReplace(actor, named->second)) {
        out = NotPermitted();
      } else if (HeldAgainstDelete(actor, named->second)) {
        out = Shared();
      } else {
        Unlink(r.name);
        if (mutation == Mutation::kLockedRemovesAnyWorkFile && lockHolder == actor && r.name == select::kDstWorkName) {
          Unlink(select::kTmpWorkName);
        }
      }
      break;
    }
    case Op::kGiveSecondName:
      if (mutation == Mutation::kLinkErrorIsNoHardLinks) {
        out = Fail(platform::Fault::kRefused, EIO, "Input/output error");
      } else if (!switches.hardLinks) {
        out = Fail(platform::Fault::kRefused, EPERM, "Operation not permitted");
      } else if (!found) {
        out = NotFound();
      } else if (names.count(r.other) != 0) {
        out = Exists();
      } else if (switches.runner != 0 && inodes.at(named->second).owner != switches.runner) {
        // Protected hard links: no second name for another user's file.
        out = Fail(platform::Fault::kRefused, EPERM, "Operation not permitted");
      } else {
        // Both names now lead to one inode, whose link count goes from, say, 1 to 2, so two
        // removals are needed to free it.
        names[r.other] = named->second;
        ++inodes.at(named->second).links;
        placedBy[r.other] = actor;
      }
      break;
    case Op::kRenameOver: {
      if (!found) {
        out = NotFound();
        break;
      }
      if (mutation == Mutation::kNoPutBack && r.name == select::kTmpWorkName) break;
      auto target = names.find(r.other);
      if (target != names.end()) {
        if (inodes.at(target->second).kind == platform::FileKind::kDirectory) {
          out = Fail(platform::Fault::kOther, EISDIR, "Is a directory");
          break;
        }
        if (HeldAgainstDelete(actor, target->second)) {
          out = Shared();
          break;
        }
        if (!MayReplace(actor, target->second)) {
          out = NotPermitted();
          break;
        }
      }
      if (HeldAgainstDelete(actor, named->second)) {
        out = Shared();
        break;
      }
      // The first time the target exists, is removed, and the call blocks; the second time it is
      // absent, so the rename below is done. If another actor fills the name in between, that file
      // is removed too and the call blocks again.
      if (!switches.atomicRename && target != names.end() && target->second != named->second) {
        // The first half: the target goes; the rename comes at the next step.
        Unlink(r.other);
        halfRename = std::make_pair(actor, r.other);
        blocked = true;
        break;
      }
      // As in POSIX, this succeeds and leaves both names in place.
      if (target != names.end() && target->second == named->second) break;  // two names of one file
      const std::uint64_t number = named->second;
      // Must come before Unlink, which may free the replaced file and its stamp. After a rename in
      // two halves the target is already gone, so no stamp is passed on.
      if (switches.stampOnRename && target != names.end()) {
        inodes.at(number).modifyStamp = inodes.at(target->second).modifyStamp;
      }
      names.erase(named);
      if (target != names.end()) Unlink(r.other);
      names[r.other] = number;
      placedBy[r.other] = actor;
      if (r.name == select::kDstWorkName) renamedOnto[actor] = r.other;
      if (halfRename && halfRename->first == actor) halfRename.reset();
      break;
    }
    case Op::kRenameIfFree: {
      // Where names are exchanged, a rename may refuse to replace too.
      if (!switches.exchangeNames) {
        out = Fail(platform::Fault::kNotSupported, EINVAL, "Invalid argument");
        break;
      }
      if (!found) {
        out = NotFound();
        break;
      }
      if (names.count(r.other) != 0) {
        out = Exists();
        break;
      }
      if (HeldAgainstDelete(actor, named->second)) {
        out = Shared();
        break;
      }
      const std::uint64_t number = named->second;
      names.erase(named);
      names[r.other] = number;
      break;
    }
    case Op::kExchangeNames: {
      if (!switches.exchangeNames) {
        out = Fail(platform::Fault::kNotSupported, EINVAL, "Invalid argument");
        break;
      }
      auto other = names.find(r.other);
      if (!found || other == names.end()) {
        out = NotFound();
        break;
      }
      if (HeldAgainstDelete(actor, named->second) || HeldAgainstDelete(actor, other->second)) {
        out = Shared();
        break;
      }
      // Only the numbers trade places: link counts and open handles are untouched, and neither
      // name is free at any step.
      std::swap(named->second, other->second);
      placedBy[r.name] = placedBy[r.other] = actor;
      break;
    }
    // Changes nothing. A free name is an error only in a sticky directory.
    case Op::kProbeReplace:
      if (!found) {
        if (switches.sticky) out = NotFound();
      } else if (HeldAgainstDelete(actor, named->second)) {
        out = Shared();
      } else if (!MayReplace(actor, named->second)) {
        out = NotPermitted();
      }
      break;
    case Op::kSetOwner:
    case Op::kSetMode:
    case Op::kSetStamps:
    case Op::kSyncFile:
      if (!open) {
        out = BadHandle();
        break;
      }
      if ((r.op == Op::kSetOwner || r.op == Op::kSetMode) && !switches.ownersAndModes) {
        out = NoOwners();
      } else if (r.op == Op::kSetOwner) {
        Inode& inode = inodes.at(handle->second.inode);
        // A plain user may give neither another owner nor a group that is
        // not its own.
        const bool plain = switches.runner != 0;
        // With runner 1000, owner 1000 and group 1000 pass and owner 0 is refused; kNoOwner keeps
        // the owner but still needs group 1000.
        if (plain && ((r.a != platform::kNoOwner && r.a != switches.runner) || r.b != switches.runner)) {
          out = NotPermitted();
          break;
        }
        if (r.a != platform::kNoOwner) inode.owner = r.a;
        inode.group = r.b;
      } else if (r.op == Op::kSetMode) {
        inodes.at(handle->second.inode).mode = r.a & 07777;
      } else if (r.op == Op::kSetStamps) {
        Inode& inode = inodes.at(handle->second.inode);
        inode.accessStamp = r.info.accessSeconds;
        inode.modifyStamp = r.info.modifySeconds;
      }
      break;
    case Op::kSyncDirectory:
      break;
    case Op::kReadBlock: {
      if (!open || !handle->second.reads) {
        out = BadHandle();
        break;
      }
      const std::string& content = inodes.at(handle->second.inode).content;
      OpenFile& file = handle->second;
      // The position and the ok outcome stay as they are; the flag alone tells of the failure.
      if (file.leased && file.leaseBroken) {
        reply.flag = true;  // the read a broken lease fails
        break;
      }
      // A list of 250 bytes comes as 100, 100 and 50 bytes, then as empty data, which marks the
      // end.
      if (file.pos < content.size())
        reply.data = content.substr(file.pos, std::min<std::uint64_t>(r.number, kReadBlock));
      file.pos += reply.data.size();
      break;
    }
    case Op::kReadBlockAt: {
      // The handle's position stays; a broken lease fails no such read.
      if (!open || !handle->second.reads) {
        out = BadHandle();
        break;
      }
      const std::string& content = inodes.at(handle->second.inode).content;
      if (r.offset < content.size())
        reply.data = content.substr(r.offset, std::min<std::uint64_t>(r.number, kReadBlock));
      break;
    }
    case Op::kWriteBlock: {
      if (!open || !handle->second.writes) {
        out = BadHandle();
        break;
      }
      Inode& inode = inodes.at(handle->second.inode);
      OpenFile& file = handle->second;
      if (file.appends) file.pos = inode.content.size();
      // Fills a gap with zero bytes when the position is past the end, where replace would throw;
      // it never shortens the file. Writing XY at 2 into abcdef gives abXYef, and at 6 abcdefXY.
      inode.content.resize(std::max<std::size_t>(inode.content.size(), file.pos));
      inode.content.replace(file.pos, r.data.size(), r.data);
      file.pos += r.data.size();
      inode.modifyStamp = ++clock;
      break;
    }
    case Op::kCloseFile: {
      if (!open) {
        out = BadHandle();
        break;
      }
      const std::uint64_t number = handle->second.inode;
      handles.erase(handle);
      Release(number);
      break;
    }
    // Neither touches the files; what an ending actor still holds is dropped by EndActor.
    case Op::kOutput:
    case Op::kExit:
      break;
  }
  return reply;
}

}  // namespace listhop::model
