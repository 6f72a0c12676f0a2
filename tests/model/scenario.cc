#include "model/scenario.h"

#include "select/work_list.h"

namespace listhop::model {

std::string ListText(std::size_t index) {
  // Each list a text of its own, of two blocks or more as the model's
  // reads give them, and each changed by a rewrite.
  static const char* const kTexts[] = {
      "Files of conference A.\r\n\r\n"
      "PACKET21.ZIP    45120  03-14-94  Packet radio terminal for TNC-2 compatibles with a long\r\n"
      "                               | description that wraps.\r\n",
      "UTILS.ZIP       77211  08-30-95  Contest logger with dupe checking,   cabrillo export, rig\r\n"
      "                               | control.\r\n",
      "Conference B.\r\n\r\n"
      "ARCPACK2.ZIP   202574  02-01-93  ArcPack v2.0, the archiver for every DOS box.  Creates and\r\n"
      "                               | extracts archives.\r\n",
      "games of conference B.\r\n"
      "DOOMWAD.ZIP     10240  11-11-94  Levels for the shooter,  with   doubled spaces and a tail\r\n"
      "                               | that goes on.\r\n",
  };
  return kTexts[index % 4];
}

std::string BoardLine(const std::string& list) {
  return "NEW" + list.substr(0, 2) + ".ZIP       1234  01-01-97  Added by the board.\r\n";
}

namespace {

ActorSpec Run(const std::string& label, const std::string& pattern, bool locks, int crashes = 0) {
  ActorSpec a;
  a.kind = ActorKind::kRun;
  a.label = label;
  a.pattern = pattern;
  a.locks = locks;
  a.crashes = crashes;
  return a;
}

ActorSpec OnList(ActorKind kind, const std::string& label, const std::string& list) {
  ActorSpec a;
  a.kind = kind;
  a.label = label;
  a.list = list;
  return a;
}

ActorSpec Hostile(Plant plant, const std::string& target) {
  ActorSpec a;
  a.kind = ActorKind::kHostile;
  a.label = "hostile";
  a.plant = plant;
  a.target = target;
  return a;
}

// FAT through FUSE, or under a kernel older than 6.0: no hard links, no
// exchange of two names, no owners or modes, and a file renamed over
// another gets the stamp of the one it replaced.
Switches Fat() {
  Switches s;
  s.hardLinks = false;
  s.exchangeNames = false;
  s.ownersAndModes = false;
  s.stampOnRename = true;
  return s;
}

// A file system or a kernel without the exchange of two names: the swap
// gives the list a second name and renames over it.
Switches NoExchange() {
  Switches s;
  s.exchangeNames = false;
  return s;
}

Switches Nfs() {
  Switches s;
  s.lockWorks = false;
  s.leases = false;
  s.exchangeNames = false;
  return s;
}

Switches Windows() {
  Switches s;
  s.windowsSharing = true;
  s.exchangeNames = false;
  s.windowsCodes = true;
  return s;
}

}  // namespace

std::vector<Scenario> Scenarios(bool threeLists) {
  // Run A takes a1 and a2, run B a1 and b1 (b1 and b2 in the long mode):
  // they meet on a1 and pass each other on the others.
  std::vector<std::string> lists = {"a1.lst", "a2.lst", "b1.lst"};
  if (threeLists) lists.push_back("b2.lst");
  const std::string patternA = "a?.lst";
  const std::string patternB = threeLists ? "b?.lst" : "?1.lst";
  const std::string dst = select::kDstWorkName;
  const std::string tmp = select::kTmpWorkName;
  std::vector<Scenario> all;
  auto add = [&](std::string name, Switches switches, std::vector<ActorSpec> actors) -> Scenario& {
    Scenario s;
    s.name = std::move(name);
    s.switches = switches;
    s.lists = lists;
    s.actors = std::move(actors);
    all.push_back(std::move(s));
    return all.back();
  };
  auto board = [](const std::string& list) { return OnList(ActorKind::kBoardAppend, "board", list); };
  auto saver = [](const std::string& list) { return OnList(ActorKind::kSaver, "saver", list); };
  const Switches ext4;
  // Where the exchange, a second name, both or neither are to be had.
  const std::vector<std::pair<std::string, Switches>> systems = {
      {"", ext4}, {"no exchange: ", NoExchange()}, {"FAT: ", Fat()}, {"NFS: ", Nfs()}, {"Windows: ", Windows()}};
  for (const auto& [prefix, switches] : systems) {
    const bool windows = switches.windowsSharing;
    // Two runs that meet on a1.lst: locked where the system locks.
    if (switches.lockWorks) {
      add(prefix + "two locked runs", switches, {Run("A", patternA, true), Run("B", patternB, true)}).allSucceed =
          windows;
      add(prefix + "unlocked and locked run", switches, {Run("A", patternA, false), Run("B", patternB, true)});
    } else {
      add(prefix + "two unlocked runs", switches, {Run("A", patternA, true), Run("B", patternB, true)});
    }
    // The rerun's crash too: both crashes take the bound of two, which the
    // ext4 scenario keeps; the others try one crash at every step.
    add(prefix + "run crashes, and its rerun", switches, {Run("A", patternA, true, 2)}).bound = prefix.empty() ? 2 : 1;
    // A board or a saver beside a run whose calls fail, one at a time, at
    // any moment.
    add(prefix + "run and a board appending", switches, {Run("A", patternA, true), board("a1.lst")}).failureBound = 1;
    // A version saved over the list at any moment stays.
    add(prefix + "run and a saver", switches, {Run("A", patternA, true), saver("a1.lst")}).failureBound = 1;
    if (windows) {
      add(prefix + "run and a reader", switches,
          {Run("A", patternA, true), OnList(ActorKind::kReaderHolds, "reader", "a1.lst")});
    }
  }
  add("two locked runs, one crashes", ext4, {Run("A", patternA, true, 1), Run("B", patternB, true)});
  add("unlocked run and a board appending", ext4, {Run("A", patternA, false), board("a2.lst")});
  add("run and a board holding a list", ext4,
      {Run("A", patternA, true), OnList(ActorKind::kBoardHolds, "board", "a1.lst")});
  add("run and a reader", ext4, {Run("A", patternA, true), OnList(ActorKind::kReaderHolds, "reader", "a1.lst")});
  // An edit in place keeps the size; with the clock stepping back it may
  // keep the stamp too, which only the lease sees.
  add("run, a board editing in place, a clock stepping back", ext4,
      {Run("A", patternA, true), OnList(ActorKind::kBoardEdit, "board", "a1.lst"),
       ActorSpec{ActorKind::kClockBack, "clock"}});
  // Without leases the change check sees an edit in place by its stamp.
  add("NFS: run and a board editing in place", Nfs(),
      {Run("A", patternA, true), OnList(ActorKind::kBoardEdit, "board", "a1.lst")});
  add("run and a symlink for the work file", ext4, {Run("A", patternA, true), Hostile(Plant::kSymlink, dst)});
  add("unlocked run and a hard link for the work file", ext4,
      {Run("A", patternA, false), Hostile(Plant::kHardLink, dst)});
  add("run and a directory for the second name", ext4, {Run("A", patternA, true), Hostile(Plant::kDirectory, tmp)});
  // Two hosts on one share mounted without lock forwarding: each lock is
  // taken, and keeps nobody out.
  Switches hosts;
  hosts.lockExcludes = false;
  add("two hosts whose locks do not exclude", hosts, {Run("A", patternA, true), Run("B", patternB, true)});
  // Another user's lists: in a sticky directory of root's the probe
  // refuses them; elsewhere the owner cannot be kept, and the set-group-ID
  // bit goes with it.
  Switches sticky;
  sticky.runner = 1001;
  sticky.sticky = true;
  add("another user in a sticky directory", sticky, {Run("A", patternA, true)});
  Switches other;
  other.runner = 1001;
  add("another user's lists", other, {Run("A", patternA, true), board("a1.lst")}).listMode = 02664;
  Switches split;
  split.atomicRename = false;
  add("rename in two steps: two locked runs", split, {Run("A", patternA, true), Run("B", patternB, true)}).allSucceed =
      true;
  if (threeLists) {
    add("unlocked run crashes beside a locked one", ext4, {Run("A", patternA, false, 1), Run("B", patternB, true)});
  }
  return all;
}

}  // namespace listhop::model
