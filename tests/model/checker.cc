/*
 * Searches the interleavings of several actors over a simulated file system for one that breaks an
 * invariant. A run is a real process that sends its calls through a pipe; World holds one such
 * call per run until the schedule picks it, performs it on the model and lets the run go on to its
 * next. Scripted actors take their steps in World itself. Execute builds a fresh World, replays a
 * prefix of choices, extends it by a default or random policy and checks the state after each step
 * and at the end. Explore keeps a stack of prefixes built from the alternatives Execute recorded,
 * and reaches each by replaying from the start.
 */
#include "model/checker.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>

#include "model/fake_services.h"
#include "model/invariants.h"
#include "model/spawner.h"
#include "select/work_list.h"

namespace listhop::model {

namespace {

const std::string kDst = select::kDstWorkName;
const std::string kTmp = select::kTmpWorkName;
// A schedule that gets this far is reported as a violation, so actors that keep each other busy
// cannot hold up the search.
constexpr int kMostSteps = 3000;
// Failed lookups, refused opens and refused renames add to an actor's tries; at the third it gives
// up, which keeps its retries finite.
constexpr int kHolderTries = 3;

// One step of FNV-1a with its 64-bit prime, taken over a whole word instead of a byte. The order
// of calls matters, so callers must mix their fields in a fixed order.
void Mix(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL; }
// std::hash need not give the same value in another process, so these keys serve within one search
// and are not fit to be stored.
void Mix(std::uint64_t& h, const std::string& s) { Mix(h, std::hash<std::string>{}(s)); }

// A run's wildcard over the scenario's lists: '?' stands for one character.
bool Matches(const std::string& pattern, const std::string& name) {
  // '?' takes exactly one character, so "a?c" matches "abc" but neither "ac" nor "abbc".
  if (pattern.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// Whether a call hands the checker a file it looks at: its number, for the
// last look a run took at each file.
std::optional<std::uint64_t> Looked(const Request& r, const Reply& reply, const FileSystem& fs) {
  if (!reply.outcome.ok()) return std::nullopt;
  std::uint64_t number = 0;
  if (r.op == Op::kInfoOfName || r.op == Op::kInfoOfHandle) {
    number = reply.info.inode;
  } else if (r.op == Op::kLeaseBroken) {
    // The handle is sought after the call was done; if it is gone by then, there is no look to
    // record.
    auto it = fs.handles.find(r.handle);
    if (it == fs.handles.end()) return std::nullopt;
    number = it->second.inode;
  } else {
    return std::nullopt;
  }
  auto inode = fs.inodes.find(number);
  if (inode == fs.inodes.end()) return std::nullopt;
  // The serial and not the inode number: a number can be given to another file later, and lastLook
  // must not mix the two up.
  return inode->second.serial;
}

std::string FaultName(platform::Fault fault) {
  // Indexed by the value of Fault, so the order here must follow the enumerators, and a new one
  // needs a name at the same place.
  static const char* const kNames[] = {
      "ok",         "not found",      "exists", "refused", "in use", "no such thing here", "not permitted",
      "other file", "delete pending", "failed"};
  return kNames[static_cast<int>(fault)];
}

}  // namespace

// The failures the search may choose for a call. Choice::fail is an index into this list: Execute
// offers 0 to size - 1 and StepRun picks the entry by it, so both must ask with the same op and
// windowsCodes, and the order must not vary between calls.
std::vector<platform::Result> FailuresOf(Op op, bool windowsCodes) {
  struct Error {
    int posix;
    int windows;
    const char* posixText;
    const char* windowsText;
  };
  static const Error kIo{EIO, 31, "Input/output error", "A device attached to the system is not functioning."};
  static const Error kNoSpace{ENOSPC, 112, "No space left on device", "There is not enough space on the disk."};
  static const Error kAccess{EACCES, 5, "Permission denied", "Access is denied."};
  static const Error kPerm{EPERM, 5, "Operation not permitted", "Access is denied."};
  static const Error kBusy{EBUSY, 32, "Device or resource busy",
                           "The process cannot access the file because it is being used by another process."};
  static const Error kAgain{
      EAGAIN, 33, "Resource temporarily unavailable",
      "The process cannot access the file because another process has locked a portion of the file."};
  // The fault is given apart from the error because one code can mean different things: kAccess is
  // kNotPermitted for an open but kNotSupported for a lease.
  auto make = [&](const Error& e, platform::Fault fault) {
    return platform::Result{fault, windowsCodes ? e.windows : e.posix, windowsCodes ? e.windowsText : e.posixText};
  };
  using F = platform::Fault;
  switch (op) {
    case Op::kOpenForReading:
    case Op::kInfoOfName:
      return {make(kIo, F::kOther), make(kAccess, F::kNotPermitted)};
    case Op::kInfoOfHandle:
    case Op::kProbeReplace:
    case Op::kSyncDirectory:
    case Op::kReadBlock:
    case Op::kReadBlockAt:
    case Op::kCloseFile:
      return {make(kIo, F::kOther)};
    case Op::kBeginLease:
      // EAGAIN: a writer has it open; anything else: no lease here.
      return {make(kAgain, F::kInUse), make(kAccess, F::kNotSupported)};
    case Op::kLeaseBroken:
      return {make(kIo, F::kOther)};  // a failed look reads as a broken lease
    case Op::kCreateExclusive:
      return {make(kNoSpace, F::kOther), make(kAccess, F::kNotPermitted)};
    case Op::kRemoveName:
    case Op::kRemoveIfSame:
    case Op::kExchangeNames:
      return {make(kIo, F::kOther), make(kAccess, F::kNotPermitted), make(kBusy, F::kInUse)};
    case Op::kGiveSecondName:
      return {make(kNoSpace, F::kOther), make(kPerm, F::kRefused)};
    case Op::kRenameOver:
      return {make(kNoSpace, F::kOther), make(kAccess, F::kNotPermitted), make(kBusy, F::kInUse)};
    case Op::kSetOwner:
      // Not EPERM: the run then keeps its own owner, as for another user's
      // list, which it cannot tell from a refusal it was not to get.
      return {make(kIo, F::kOther)};
    case Op::kSetMode:
    case Op::kSetStamps:
      return {make(kPerm, F::kNotPermitted)};
    case Op::kSyncFile:
      return {make(kIo, F::kOther), make(kNoSpace, F::kOther)};
    case Op::kWriteBlock:
      return {make(kNoSpace, F::kOther)};
    // An empty list means the search offers no failure for the call. Taking the lock is such a
    // call; StepRun refuses it by the scenario's switches instead.
    default:
      return {};
  }
}

namespace {

std::string Result(const Reply& reply, Op op) {
  if (!reply.outcome.ok()) return FaultName(reply.outcome.fault) + " (" + reply.outcome.reason + ")";
  switch (op) {
    case Op::kInfoOfName:
      return "file " + std::to_string(reply.info.inode) + ", " + std::to_string(reply.info.size) + " bytes";
    case Op::kOpenForReading:
    case Op::kCreateExclusive:
      return "handle " + std::to_string(reply.handle);
    case Op::kLeaseBroken:
    case Op::kIsOrdinaryFile:
      return reply.flag ? "yes" : "no";
    default:
      return "ok";
  }
}

std::string Described(const Request& r) {
  std::string line = OpName(r.op);
  if (!r.name.empty()) line += " " + r.name;
  if (!r.other.empty()) line += " -> " + r.other;
  // The handle is shown only where no name tells which file is meant.
  if (r.handle >= 0 && r.name.empty()) line += " handle " + std::to_string(r.handle);
  if (r.op == Op::kLockDirectory) line += r.number > 0 ? " (waiting)" : " (trying)";
  return line;
}

// An actor's place in World::actors is its identity: Choice::actor, the file system's handles and
// the lock holder refer to it by index. Actors are therefore only appended, and a crashed one
// keeps its place. Runs and scripted actors share the type, each using its own part of the fields.
struct Actor {
  ActorSpec spec;
  bool rerun = false;
  // A run's process and its call waiting to be done.
  pid_t pid = -1;
  int toChild = -1, fromChild = -1;
  bool hasPending = false;
  Request pending;
  // Hash of the replies the run has got, and of the first halves of its two-step calls. What goes
  // on inside the process cannot be read from here, so StateKey takes this in its stead. That
  // holds only while a run's behaviour follows from its replies; a run that used the real clock or
  // chance would break both pruning and replay.
  std::uint64_t history = 0;
  // A scripted actor's progress.
  int step = 0;
  int tries = 0;
  std::int64_t handle = -1;
  std::uint64_t target = 0;  // the file a board's open found under the list's name
  // The list's text as the saver read it at step 0, from which it builds its own version a step
  // later.
  std::string saved;
  bool done = false;
  bool crashed = false;
  bool died = false;  // the process ended without an exit status
  int exitStatus = -1;
  std::string output;
  std::map<std::string, bool> foundThere;  // a run's last look at a work name found something
  std::vector<std::string> took;           // a run's lists
  bool callFailed = false;                 // a call of the run failed as the checker chose
  std::map<std::string, bool> sawNew;      // a rewritten version stood under the list while it ran
};

std::string Label(const Actor& a) { return a.spec.label + (a.rerun ? "'" : ""); }

// Everything one schedule changes, built anew by each Execute. It owns the pipe ends of its runs,
// so it cannot be copied; a state is reached again by repeating the choices that led to it.
struct World {
  const Scenario& scenario;
  Mutation mutation;
  FileSystem fs;
  std::vector<Actor> actors;
  Texts texts;
  // One pool for the whole schedule, the sum of the crashes in the actors' specs.
  int crashesLeft = 0;
  int failures = 0;
  // The actor that took the last step, or -1 at the start and after a crash. Execute sets it to
  // tell a preemption from a free switch.
  int current = -1;
  int stepIndex = 0;
  std::vector<std::string> wrong;  // what a step broke beyond the file system's state
  // The last step at which a run looked at each file (by its serial), and what a board did
  // to which file at which step: for the lost change, when it came.
  std::map<std::uint64_t, int> lastLook;
  std::map<std::uint64_t, std::string> lastLookWhat;
  struct Change {
    // Holds the file's serial despite its name, to be compared with the keys of lastLook. A step
    // of -1 below means that it has not happened.
    std::uint64_t inode = 0;
    int opened = -1, written = -1;
  };
  std::map<std::string, Change> changes;

  World(const Scenario& s, Mutation m) : scenario(s), mutation(m) {
    fs.switches = s.switches;
    fs.mutation = m;
    texts.switches = s.switches;
    for (std::size_t i = 0; i < s.lists.size(); ++i) {
      const std::string text = ListText(i);
      const std::uint64_t number = fs.Create(s.lists[i], text, s.listMode);
      Inode& inode = fs.inodes.at(number);
      // Owner and group must be set before texts.Add takes MetaOf(inode), or the first version
      // would be recorded with others than the file has.
      if (s.switches.ownersAndModes) {
        inode.owner = s.listOwner;
        inode.group = s.listGroup;
      }
      texts.Add(s.lists[i], text, 0, MetaOf(inode), s.lists[i]);
    }
    // A file that is no list: a hostile hard link is a second name of this inode, and a hostile
    // symbolic link holds its name.
    texts.notes = fs.Create(kNotesName, "not a list\n", 0600);
    texts.notesInode = fs.inodes.at(texts.notes);
    for (const ActorSpec& spec : s.actors) {
      actors.push_back(Actor{spec});
      crashesLeft += spec.crashes;
    }
    // Room for the reruns that crashes append; up to four of them leave the actors where they are
    // in memory.
    actors.reserve(actors.size() + 4);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // Execute returns from many places; closing the pipes here ends the runs still going on each of
  // those paths.
  ~World() {
    for (Actor& a : actors) Stop(a);
  }

  Labels AllLabels() const {
    Labels labels;
    for (const Actor& a : actors) labels.push_back(Label(a));
    return labels;
  }

  void Stop(Actor& a) {
    // Its pipes closed, a run's process ends at its next call (it waits
    // for the reply to its last one).
    a.pid = -1;
    // A closed end becomes -1, so the destructor may call this again for a run that Finish has
    // already stopped.
    for (int* fd : {&a.toChild, &a.fromChild}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  // A crashed run counts as done, but its rerun is an actor of its own and must end as well. With
  // no runs at all the answer is true.
  bool AllRunsDone() const {
    for (const Actor& a : actors) {
      if (a.spec.kind == ActorKind::kRun && !a.done) return false;
    }
    return true;
  }

  void StartRun(int index) {
    int request[2], reply[2];
    if (pipe(request) != 0 || pipe(reply) != 0) throw std::runtime_error("pipe failed");
    // The run's ends go to the spawner, which was made before any pipe:
    // no run's process holds another's.
    const pid_t pid =
        SpawnRun(request[1], reply[0], kModelDirectory + actors[static_cast<std::size_t>(index)].spec.pattern);
    Actor& a = actors[static_cast<std::size_t>(index)];
    a.pid = pid;
    a.fromChild = request[0];
    a.toChild = reply[1];
    // The lists the run is expected to handle: its pattern is matched here against the bare names,
    // while the process gets it with the model's directory in front.
    for (const std::string& list : scenario.lists) {
      if (Matches(a.spec.pattern, list)) a.took.push_back(list);
    }
    // Waits for the run's first call, so from here on a run is either done or has a call pending
    // whenever a step is chosen.
    Advance(index);
  }

  void Answer(Actor& a, const Reply& reply) {
    const std::string bytes = Encode(reply);
    // The same bytes go into the history as to the run, so two runs of one pattern with equal
    // histories have been told the same.
    Mix(a.history, bytes);
    SendMessage(a.toChild, bytes);
  }

  // Lets the run go on to its next call, or to its end; console text goes
  // on at once.
  void Advance(int index) {
    Actor& a = actors[static_cast<std::size_t>(index)];
    a.hasPending = false;
    for (;;) {
      std::string bytes;
      Request r;
      // A closed pipe or a message that cannot be decoded means the process ended without sending
      // kExit. Execute reports that after the step.
      if (!ReceiveMessage(a.fromChild, bytes) || !Decode(bytes, r)) {
        a.done = a.died = true;
        Finish(index);
        return;
      }
      if (r.op == Op::kExit) {
        a.done = true;
        a.exitStatus = static_cast<int>(r.number);
        Finish(index);
        return;
      }
      // Output is no step of its own: it is answered here and the loop reads on, so printing adds
      // no interleavings to search.
      if (r.op == Op::kOutput) {
        a.output += r.data;
        // A work name said to be in the way must have stood there when
        // the run looked.
        for (const std::string& work : {kDst, kTmp}) {
          // A name the run has not looked at yet gets a false entry here, so the claim about it is
          // reported too.
          if (r.data.find(work + " is in the way") != std::string::npos && !a.foundThere[work]) {
            wrong.push_back(Label(a) + " says " + work + " is in the way, and found nothing under it");
          }
        }
        Answer(a, Reply{});
        continue;
      }
      a.pending = r;
      a.hasPending = true;
      return;
    }
  }

  void Finish(int index) {
    Actor& a = actors[static_cast<std::size_t>(index)];
    Stop(a);
    // The run's hold on the file system must end first, so that CheckExit judges what is left once
    // the process is gone.
    fs.EndActor(index);
    if (!a.died && !a.crashed) {
      for (std::string& w : CheckExit(fs, index, Label(a), a.output, a.took)) wrong.push_back(std::move(w));
    }
  }

  // Whether the actor could take a step now. An actor that is neither done nor enabled is waiting;
  // when none is enabled the schedule is over, and Execute reports those still waiting.
  bool Enabled(int index) const {
    const Actor& a = actors[static_cast<std::size_t>(index)];
    if (a.done) return false;
    switch (a.spec.kind) {
      case ActorKind::kRun:
        if (!a.hasPending) return false;
        // A waiting lock call is held back while another run has the lock. A call that only tries
        // stays enabled and gets its answer, as does any lock call where locks do not work or do
        // not exclude.
        if (a.pending.op == Op::kLockDirectory && a.pending.number > 0 && a.spec.locks && fs.switches.lockWorks &&
            fs.switches.lockExcludes && fs.lockHolder && *fs.lockHolder != index) {
          return false;
        }
        return true;
      case ActorKind::kBoardHolds:
      case ActorKind::kReaderHolds:
        // Steps 0 and 1 look up and open the file at any time; step 2, the close, waits for the
        // runs, so that they meet the file held open.
        return a.step <= 1 || AllRunsDone();
      case ActorKind::kHostile:
        // Something can be planted only under a free name. If the name is not free again before
        // the schedule ends, the actor simply stays undone.
        return fs.names.count(a.spec.target) == 0;
      default:
        return true;
    }
  }

  // Performs the pending call, or makes it fail when fail is 0 or more, then answers and waits for
  // the run's next call. The returned line therefore also tells of an exit that followed from this
  // answer.
  std::string StepRun(int index, int fail) {
    Actor& a = actors[static_cast<std::size_t>(index)];
    const Request r = a.pending;
    std::string line = Described(r) + ": ";
    Reply reply;
    if (r.op == Op::kLockDirectory && (!a.spec.locks || !fs.switches.lockWorks)) {
      reply.outcome = {platform::Fault::kOther, ENOLCK, "No locks available"};
    } else if (fail >= 0) {
      // The call fails and does nothing; a close lets the handle go all
      // the same, and a call half done stays as far as it got.
      const platform::Result failed = FailuresOf(r.op, fs.switches.windowsCodes)[static_cast<std::size_t>(fail)];
      a.callFailed = true;
      // A name whose removal or move failed may stay, once the run names it.
      if (r.op == Op::kRemoveName || r.op == Op::kRemoveIfSame || r.op == Op::kRenameOver ||
          r.op == Op::kExchangeNames) {
        fs.failedMoves.insert(r.name);
        // An exchange touches two names, and either may be left standing when it fails.
        if (r.op == Op::kExchangeNames) fs.failedMoves.insert(r.other);
      }
      if (r.op == Op::kCloseFile) {
        bool blocked = false;
        fs.Perform(index, r, blocked);
      }
      // The second half still to come is dropped with the failed call, so that a later remove or
      // rename by this run is not taken for its continuation.
      fs.halfRemove.erase(index);
      if (fs.halfRename && fs.halfRename->first == index) fs.halfRename.reset();
      // This call reports through the flag, so the outcome stays ok and the flag says broken. The
      // early return below keeps such a failed look out of lastLook.
      if (r.op == Op::kLeaseBroken) {
        reply.flag = true;
      } else {
        reply.outcome = failed;
      }
      line += "FAILS with " + std::to_string(failed.code) + " (" + failed.reason + ")";
      Answer(a, reply);
      Advance(index);
      if (a.done) line += a.died ? "; the run died" : "; exits " + std::to_string(a.exitStatus);
      return line;
    } else {
      bool blocked = false;
      reply = fs.Perform(index, r, blocked);
      if (blocked) {
        // The first half of a call in two steps.
        Mix(a.history, 1);
        return line + (r.op == Op::kRemoveIfSame ? "looked: the same file, removal to come"
                                                 : "target removed, rename to come");
      }
    }
    line += Result(reply, r.op);
    if (const auto inode = Looked(r, reply, fs)) {
      lastLook[*inode] = stepIndex;
      lastLookWhat[*inode] = Label(a) + "'s " + OpName(r.op) + (r.name.empty() ? "" : " " + r.name);
    }
    // What the run found under a work name: something (a look that found it,
    // a link or a create refused by it), or its own file (one it made).
    const std::string& looked = r.op == Op::kGiveSecondName ? r.other : r.name;
    if (looked == kDst || looked == kTmp) {
      // kExists from any call proves that something stood there just as well as a look that found
      // it.
      if ((r.op == Op::kInfoOfName && reply.outcome.ok()) || reply.outcome.fault == platform::Fault::kExists) {
        a.foundThere[looked] = true;
      } else if ((r.op == Op::kGiveSecondName || r.op == Op::kCreateExclusive) && reply.outcome.ok()) {
        a.foundThere[looked] = false;
      }
    }
    Answer(a, reply);
    Advance(index);
    if (a.done) line += a.died ? "; the run died" : "; exits " + std::to_string(a.exitStatus);
    return line;
  }

  // The file under `list` as an actor opens it, or nothing.
  std::optional<std::uint64_t> Named(const std::string& list) const {
    auto it = fs.names.find(list);
    // A symbolic link or a directory under the name counts as nothing to open.
    if (it == fs.names.end() || fs.inodes.at(it->second).kind != platform::FileKind::kRegular) return std::nullopt;
    return it->second;
  }

  // An open in two steps, as the system does it: the name is looked up
  // first, and the open of the file it found, which breaks a lease on it,
  // comes a step later. True once open; false when it must go on.
  bool OpenList(int index, bool writes, std::string& line) {
    Actor& a = actors[static_cast<std::size_t>(index)];
    // The callers go by a.step and not by the result: 0 is the lookup, 1 the open, and 2 means the
    // file is open.
    if (a.step == 0) {
      const auto inode = Named(a.spec.list);
      line += "looks up " + a.spec.list + ": ";
      if (!inode) {
        line += "not found";
        // Missed lookups and refused opens share one count: after two misses and one "in use" the
        // actor gives up.
        if (++a.tries >= kHolderTries) {
          a.done = true;
          line += ", gives up";
        }
        return false;
      }
      // The lookup holds the file: its number is not given anew meanwhile.
      a.target = *inode;
      a.handle = fs.Open(index, *inode, false, false, true, true);
      a.step = 1;
      line += "file " + std::to_string(*inode);
      return false;
    }
    line += "opens file " + std::to_string(a.target) + (writes ? " for writing: " : " for reading: ");
    const bool sharesWrite = writes;  // a reader lets no writer in; a board lets others write
    if (!fs.SharingAllows(index, a.target, writes, sharesWrite)) {
      line += "in use";
      // CloseHeld marks the actor done, as it is otherwise the last step; that is undone here for
      // the retry. The retry starts from the lookup, as another file may stand under the name by
      // then.
      CloseHeld(a);
      a.done = false;
      a.step = 0;
      if (++a.tries >= kHolderTries) {
        a.done = true;
        line += ", gives up";
      }
      return false;
    }
    // The handle from the lookup becomes the open itself: its rights and sharing are set in place,
    // after SharingAllows has agreed to them.
    OpenFile& open = fs.handles.at(a.handle);
    open.reads = !writes;
    open.writes = open.appends = writes;
    open.sharesDelete = false;
    open.sharesWrite = sharesWrite;
    // Only an open for writing breaks leases; a reader leaves them standing.
    if (writes) fs.BreakLeases(index, a.target);
    if (writes) changes[a.spec.list].opened = stepIndex;
    changes[a.spec.list].inode = fs.inodes.at(a.target).serial;
    line += "ok";
    a.step = 2;
    return true;
  }

  void CloseHeld(Actor& a) {
    // The number must be taken before the handle that holds it is erased.
    const std::uint64_t inode = fs.handles.at(a.handle).inode;
    fs.handles.erase(a.handle);
    fs.Release(inode);
    a.done = true;
  }

  // Does one step of a script and returns its line for the trace. The breaks between steps are
  // where other actors can come in: a board, for instance, looks up, opens, writes and closes in
  // four steps.
  std::string StepScripted(int index) {
    Actor& a = actors[static_cast<std::size_t>(index)];
    const std::string& list = a.spec.list;
    std::string line;
    switch (a.spec.kind) {
      case ActorKind::kBoardAppend:
      case ActorKind::kBoardEdit:
        if (a.step <= 1) {
          OpenList(index, true, line);
        } else if (a.step == 2) {
          OpenFile& open = fs.handles.at(a.handle);
          Inode& inode = fs.inodes.at(open.inode);
          // A copy, as the content is changed in place below and texts.Changed needs both
          // versions.
          const std::string before = inode.content;
          const bool edit = a.spec.kind == ActorKind::kBoardEdit;
          if (edit) {
            // The first word of the list in capitals: the same size.
            for (std::size_t i = 0; i < inode.content.size() && inode.content[i] != ' '; ++i) {
              // Only a to z change: "ab1 cd" becomes "AB1 cd". The size cannot give the edit away,
              // so it shows only in the content and the stamp.
              char& c = inode.content[i];
              if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
          } else {
            inode.content += BoardLine(list);
          }
          // Counting up first gives the write a stamp of its own, one above the clock so far.
          inode.modifyStamp = ++fs.clock;
          texts.Changed(list, before, inode.content, edit ? kBoardEdit : kBoardLine, MetaOf(inode), true);
          changes[list].written = stepIndex;
          line = (edit ? "rewrites the first word of file " : "appends a line to file ") + std::to_string(open.inode);
          a.step = 3;
        } else {
          line = "closes " + list;
          CloseHeld(a);
        }
        break;
      case ActorKind::kBoardHolds:
      case ActorKind::kReaderHolds: {
        const bool writes = a.spec.kind == ActorKind::kBoardHolds;
        if (a.step <= 1) {
          line = writes ? "board " : "reader ";
          OpenList(index, writes, line);
        } else {
          line = "closes " + list;
          CloseHeld(a);
        }
        break;
      }
      case ActorKind::kSaver: {
        // For a list "x" the saver writes ".x.new", beside the list and not under one of the runs'
        // work names.
        const std::string temp = "." + list + ".new";
        if (a.step == 0) {
          const auto inode = Named(list);
          line = "reads " + list + ": ";
          if (!inode) {
            line += "not found";
          } else {
            a.saved = fs.inodes.at(*inode).content;
            line += "file " + std::to_string(*inode);
            a.step = 1;
          }
        } else if (a.step == 1) {
          // Built from the text read at step 0: a change made to the list since then is not in
          // this version.
          const std::string version = a.saved + BoardLine(list);
          const std::uint64_t number = fs.Create(temp, version);
          texts.Changed(list, a.saved, version, kSavedVersion, MetaOf(fs.inodes.at(number)), false);
          line = "writes its version to " + temp;
          a.step = 2;
        } else {
          line = "renames " + temp + " over " + list + ": ";
          auto target = fs.names.find(list);
          // The rename is refused while the present file is held against deletion, and may be
          // tried again at a later step.
          if (target != fs.names.end() && fs.HeldAgainstDelete(index, target->second)) {
            line += "in use";
            if (++a.tries >= kHolderTries) {
              // On giving up, the saver takes its temporary file away, so that it leaves nothing
              // behind.
              fs.Unlink(temp);
              a.done = true;
              line += ", gives up";
            }
          } else {
            const std::uint64_t number = fs.names.at(temp);
            // The name is erased and not unlinked, since the file lives on under the list's name
            // with the same number of links. The file it replaces does lose a name and is
            // unlinked. It all happens in one step, so no other actor sees the list missing.
            fs.names.erase(temp);
            if (target != fs.names.end()) fs.Unlink(list);
            fs.names[list] = number;
            fs.placedBy[list] = index;
            line += "ok";
            a.done = true;
          }
        }
        break;
      }
      case ActorKind::kClockBack:
        // Later writes can get stamps no newer than earlier ones: if the last write was stamped
        // 11, the clock goes back to 7, the next write gets 8 and the fourth gets 11 again.
        fs.clock -= 4;
        line = "the clock steps back to " + std::to_string(fs.clock);
        a.done = true;
        break;
      case ActorKind::kHostile: {
        const std::string& target = a.spec.target;
        if (a.spec.plant == Plant::kHardLink) {
          fs.names[target] = texts.notes;
          // The name was entered by hand, so the link count must be raised by hand too.
          ++fs.inodes.at(texts.notes).links;
          line = "links " + target + " to " + kNotesName;
        } else {
          // Made as an ordinary file first and given its kind after that; the content of a
          // symbolic link is the name it leads to.
          const std::uint64_t number = fs.Create(target, a.spec.plant == Plant::kSymlink ? kNotesName : "");
          fs.inodes.at(number).kind =
              a.spec.plant == Plant::kSymlink ? platform::FileKind::kLink : platform::FileKind::kDirectory;
          line = a.spec.plant == Plant::kSymlink ? "puts a symbolic link to " + kNotesName + " under " + target
                                                 : "makes a directory " + target;
        }
        texts.planted[target] = fs.names.at(target);
        fs.placedBy[target] = index;
        a.done = true;
        break;
      }
      // Step sends runs to StepRun, so this case is there only to complete the switch.
      case ActorKind::kRun:
        break;
    }
    return line;
  }

  std::string Step(const Choice& choice) {
    Actor& a = actors[static_cast<std::size_t>(choice.actor)];
    const std::string who = Label(a);
    std::string line;
    if (choice.crash) {
      Stop(a);
      fs.EndActor(choice.actor);
      a.done = a.crashed = true;
      --crashesLeft;
      // The rerun starts from the spec alone, with no history or output. It may crash too while
      // crashesLeft allows: with crashes = 1 for this run and none for others it cannot, with 2 it
      // can.
      Actor again{a.spec};
      again.rerun = true;
      // This may move the actors and leave the reference a dangling; the label was copied before,
      // and a must not be used after this line in this branch.
      actors.push_back(again);
      StartRun(static_cast<int>(actors.size() - 1));
      line = who + "  crashes (its handles close); it runs again";
    } else {
      if (choice.fail >= 0) ++failures;
      line = who + "  " +
             (a.spec.kind == ActorKind::kRun ? StepRun(choice.actor, choice.fail) : StepScripted(choice.actor));
    }
    // What stood under each list's name must survive; a run's lists must
    // see their rewrite while it runs.
    for (const std::string& list : scenario.lists) {
      auto named = fs.names.find(list);
      if (named == fs.names.end()) continue;
      const Inode& inode = fs.inodes.at(named->second);
      // Marks add up over the schedule: once a version has stood under the name, its marks stay
      // required even when another replaces it. A text that is not a known version adds nothing.
      if (const Version* v = texts.Find(list, inode.content)) texts.required[list] |= v->marks;
      if (!Rewritten(inode.content)) continue;
      // A rewrite counts for each run still going after this step, whichever actor put it there.
      for (Actor& run : actors) {
        if (run.spec.kind == ActorKind::kRun && !run.done) run.sawNew[list] = true;
      }
    }
    ++stepIndex;
    return line;
  }

  // Names the state for pruning. States with equal keys are taken as the same, so a field that can
  // alter what follows or what the checks say must be mixed in. The budget left is kept out of the
  // key and compared through Visit.
  std::uint64_t StateKey() const {
    std::uint64_t h = fs.Hash();
    for (const Actor& a : actors) {
      Mix(h, a.history);
      // Packed without overlap: tries stays at 3 or less, so tries * 2 plus the done bit is at
      // most 7, below the 16 of a step. Step 2 with one try, not done, gives 34.
      Mix(h, static_cast<std::uint64_t>(a.step * 16 + a.tries * 2 + (a.done ? 1 : 0)));
      Mix(h, static_cast<std::uint64_t>(a.exitStatus + 1));
      Mix(h, a.target);
      for (const auto& [list, saw] : a.sawNew) Mix(h, list + (saw ? "1" : "0"));
    }
    Mix(h, static_cast<std::uint64_t>(current + 1));
    // Failures take the part below 64: one crash left and two failures give 66.
    Mix(h, static_cast<std::uint64_t>(crashesLeft * 64 + failures));
    Mix(h, texts.Hash());
    return h;
  }

  // How each run ended: part of what names a fault.
  std::string RunsSaid() const {
    std::string said;
    for (const Actor& a : actors) {
      if (a.spec.kind != ActorKind::kRun) continue;
      said += " | " + Label(a) + ": ";
      if (!a.done) {
        said += "running";
        continue;
      }
      // A run that died without a status shows here as exit -1, the field's first value.
      said += a.crashed ? "crashed" : "exit " + std::to_string(a.exitStatus);
    }
    return said;
  }

  std::vector<RunEnd> Ends() const {
    std::vector<RunEnd> ends;
    for (const Actor& a : actors) {
      if (a.spec.kind != ActorKind::kRun) continue;
      // Filled by position, so the order must follow RunEnd's fields. A crashed run and its rerun
      // give an entry each.
      ends.push_back(
          RunEnd{Label(a), a.rerun, a.crashed, a.died, a.exitStatus, a.output, a.took, a.sawNew, a.callFailed});
    }
    return ends;
  }

  // For each list whose board change may be lost: when the board opened
  // its file and wrote to it, against the last look of any run at it.
  std::map<std::string, std::string> LostWhy() const {
    std::map<std::string, std::string> why;
    for (const auto& [list, change] : changes) {
      // The file was opened but not written to, as by an actor that only holds it, so there is no
      // change to explain.
      if (change.written < 0) continue;
      auto look = lastLook.find(change.inode);
      // With the last look at step 7, an open at step 5 is "before" and a write at step 9 "after"
      // it. If no run looked at the file, both are "after".
      auto when = [&](int at) { return look == lastLook.end() || at > look->second ? "after" : "before"; };
      why[list] = std::string("the board opened its file ") + when(change.opened) + " and wrote to it " +
                  when(change.written) + " the last look of a run at it" +
                  (look == lastLook.end() ? std::string() : " (" + lastLookWhat.at(change.inode) + ")");
    }
    return why;
  }
};

// With how much budget and at what depth a state was last explored. Random schedules only add
// empty entries, to count the distinct states.
struct Visit {
  int budget = 0;
  int depth = 0;
};

// Plays one schedule: the prefix first, then choices of its own until no actor can go on, a
// violation is found, or going on is not worth it. With random null it prunes by visited and
// records alternatives; otherwise it draws at random. A maxSteps of 0 sets no bound.
Execution Execute(const Scenario& scenario, const ExploreOptions& options, const std::vector<Choice>& prefix,
                  std::unordered_map<std::uint64_t, Visit>* visited, std::mt19937_64* random, std::size_t maxSteps) {
  const int preemptions = options.preemptions;
  Execution e;
  World w(scenario, options.mutation);
  // A known fault is noted where it is first met, and the schedule goes on;
  // the first other violation ends it.
  // At the end, how each run ended and what it said last is part of the
  // fault's name; within the schedule, the names' state alone.
  auto judge = [&](const std::vector<std::string>& found, bool atEnd) {
    if (found.empty()) return false;
    // The state is part of the name, so one invariant broken in two different states counts as two
    // faults.
    const std::string state = StateOf(scenario, w.fs, w.texts) + (atEnd ? w.RunsSaid() : std::string());
    for (const std::string& v : found) {
      const std::string named = v + " | " + state;
      // When collecting, no fault ends the schedule; the step count stored is that of the fault's
      // first appearance in it.
      if (options.collect ||
          std::find(options.knownFaults.begin(), options.knownFaults.end(), named) != options.knownFaults.end()) {
        e.known.try_emplace(named, e.steps.size());
      } else if (e.violation.empty()) {
        e.violation = named;
      }
    }
    return !e.violation.empty();
  };
  for (std::size_t i = 0; i < w.actors.size(); ++i) {
    if (w.actors[i].spec.kind == ActorKind::kRun) w.StartRun(static_cast<int>(i));
  }
  int budget = preemptions;
  for (std::size_t k = 0;; ++k) {
    std::vector<int> enabled;
    for (std::size_t i = 0; i < w.actors.size(); ++i) {
      if (w.Enabled(static_cast<int>(i))) enabled.push_back(static_cast<int>(i));
    }
    if (enabled.empty()) break;
    if (k >= kMostSteps) {
      e.violation = "no end after " + std::to_string(kMostSteps) + " steps";
      return e;
    }
    // Another step would make the schedule no shorter than the bound: with a bound of 5 it stops
    // at k = 4, four steps taken. A schedule that ended by itself has already left the loop above.
    if (maxSteps != 0 && k + 1 >= maxSteps) {
      e.pruned = true;
      return e;
    }
    const bool currentEnabled = w.current >= 0 && w.Enabled(w.current);
    // A crash costs one, and so does leaving an actor that could go on. Switching away from one
    // that is done or waiting is free, or a budget of 0 could not finish a schedule. Failures cost
    // nothing here; options.failures limits them.
    auto cost = [&](const Choice& c) { return c.crash || (currentEnabled && c.actor != w.current) ? 1 : 0; };
    std::vector<Choice> choices;
    for (int i : enabled) choices.push_back(Choice{i, false});
    for (int i : enabled) {
      const Actor& a = w.actors[static_cast<std::size_t>(i)];
      if (a.spec.kind != ActorKind::kRun) continue;
      if (w.crashesLeft > 0 && a.spec.crashes > 0) choices.push_back(Choice{i, true});
      if (w.failures < options.failures && a.hasPending) {
        const std::size_t n = FailuresOf(a.pending.op, w.fs.switches.windowsCodes).size();
        // One choice for each way the pending call can fail.
        for (std::size_t f = 0; f < n; ++f) choices.push_back(Choice{i, false, static_cast<int>(f)});
      }
    }
    // The default stays with the current actor while it can go on and else takes the first enabled
    // one, so it costs nothing.
    Choice chosen{currentEnabled ? w.current : enabled.front(), false};
    if (k < prefix.size()) {
      chosen = prefix[k];
    } else if (random != nullptr) {
      std::uniform_int_distribution<int> percent(0, 99);
      // About 15 steps in 100 draw from the full list, crashes and failures included, and the rest
      // take the default. The budget is not a limit here and may fall below zero.
      if (percent(*random) < 15) {
        chosen = choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(*random)];
      }
    }
    StepRecord record;
    record.choice = chosen;
    budget -= cost(chosen);
    record.budgetLeft = budget;
    // Pruning waits until the prefix is used up: its states were entered by the schedule it came
    // from, and the replay would cut itself off.
    if (k >= prefix.size() && random == nullptr) {
      const std::uint64_t key = w.StateKey();
      // Cut only if the earlier visit had at least this budget and came no later, as it could then
      // reach whatever this one can, in no more steps. A state seen with budget 1 at depth 10 is
      // cut at depth 12, but explored again at depth 6 or with budget 2, and the entry is
      // replaced. The chosen step's cost is added back to get the budget before it.
      auto seen = visited->find(key);
      if (seen != visited->end() && seen->second.budget >= budget + cost(chosen) &&
          seen->second.depth <= static_cast<int>(k)) {
        e.pruned = true;
        return e;
      }
      (*visited)[key] = Visit{budget + cost(chosen), static_cast<int>(k)};
      for (const Choice& c : choices) {
        if (c == chosen) continue;
        // Alternatives beyond the budget are left out, which is what keeps the number of schedules
        // bounded by the allowed preemptions.
        const int c0 = cost(c);
        if (c0 <= budget + cost(chosen)) record.alternatives.emplace_back(c, c0);
      }
    } else if (random != nullptr) {
      (*visited)[w.StateKey()];
    }
    record.line = w.Step(chosen);
    // After a crash there is no current actor, so the next step may go to anyone, the rerun
    // included, at no cost.
    w.current = chosen.crash ? -1 : chosen.actor;
    e.steps.push_back(std::move(record));
    std::vector<std::string> found = CheckStep(w.scenario, w.fs, w.texts, w.AllLabels());
    // What the runs did wrong while going on, such as a false message or a bad exit, is judged
    // with the step that led to it, then cleared so that it is not reported again.
    for (std::string& v : w.wrong) found.push_back(std::move(v));
    w.wrong.clear();
    for (const RunEnd& end : w.Ends()) {
      if (end.died) found.push_back("run " + end.label + " died without an exit status");
    }
    if (judge(found, false)) return e;
  }
  if (judge(CheckEnd(w.scenario, w.fs, w.texts, w.AllLabels(), w.Ends(), w.LostWhy()), true)) return e;
  // No actor is enabled here, so one that is not done waits for good, such as a run whose lock is
  // not given up.
  for (const Actor& a : w.actors) {
    // A hostile user that never found its name free has nothing to do.
    if (!a.done && a.spec.kind != ActorKind::kHostile) {
      e.violation = Label(a) + " never ends: it waits for something that never comes";
      break;
    }
  }
  return e;
}

}  // namespace

ExploreResult Explore(const Scenario& scenario, const ExploreOptions& options) {
  // Must come before any World makes its pipes, as StartRun relies on a spawner that holds none of
  // them.
  StartSpawner();
  ExploreResult result;
  std::unordered_map<std::uint64_t, Visit> visited;
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  auto note = [&](Execution&& e) {
    ++result.schedules;
    for (const auto& [fault, at] : e.known) {
      ++result.known[fault];
      Execution& example = result.knownExamples[fault];
      // The example kept for a known fault is the shortest found, cut after the step at which the
      // fault appeared.
      if (example.steps.empty() || at < example.steps.size()) {
        example.steps.assign(e.steps.begin(), e.steps.begin() + static_cast<std::ptrdiff_t>(at));
        example.violation = fault;
      }
    }
    if (e.violation.empty()) return;
    ++result.violations;
    // Only a strictly shorter schedule replaces the one kept. The move empties e, so callers must
    // take what they need from it first.
    if (result.shortest.steps.empty() || e.steps.size() < result.shortest.steps.size()) result.shortest = std::move(e);
  };
  if (options.randomSchedules > 0) {
    std::mt19937_64 random(options.seed);
    // One generator runs through all the schedules, so the seed settles the whole series and not
    // just its first schedule. The first violation ends it.
    for (std::uint64_t i = 0; i < options.randomSchedules && result.violations == 0; ++i) {
      note(Execute(scenario, options, {}, &visited, &random, 0));
    }
    result.states = visited.size();
    return result;
  }
  double firstViolation = -1;
  std::vector<std::vector<Choice>> work{{}};
  while (!work.empty()) {
    if (firstViolation >= 0 && seconds() - firstViolation >= options.shrinkSeconds) break;
    // Taken from the back, so the search goes depth first and follows the latest alternatives
    // before older ones.
    std::vector<Choice> prefix = std::move(work.back());
    work.pop_back();
    // 0 until a violation is found; from then on the length that a schedule must stay under.
    const std::size_t bound = result.shortest.steps.empty() ? 0 : result.shortest.steps.size();
    Execution e = Execute(scenario, options, prefix, &visited, nullptr, bound);
    std::vector<Choice> taken;
    for (const StepRecord& s : e.steps) taken.push_back(s.choice);
    // Starts after the prefix, whose own alternatives were queued by the schedule it came from;
    // queueing them again would repeat work. If the steps were a, b, c, d, an alternative x at k =
    // 2 gives the prefix a, b, x.
    for (std::size_t k = prefix.size(); k < e.steps.size(); ++k) {
      // A prefix of k + 1 steps that already reaches the bound cannot lead to a shorter violation.
      if (bound != 0 && k + 1 >= bound) break;
      for (const auto& [alternative, price] : e.steps[k].alternatives) {
        std::vector<Choice> next(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(k));
        next.push_back(alternative);
        work.push_back(std::move(next));
      }
    }
    // Read before note, which may move e into the result.
    const bool violated = !e.violation.empty();
    note(std::move(e));
    // From the first violation on, the search looks a while longer for a
    // shorter schedule, and only among shorter ones.
    if (violated && firstViolation < 0) firstViolation = seconds();
  }
  result.states = visited.size();
  return result;
}

}  // namespace listhop::model
