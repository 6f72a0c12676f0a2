#include "model/scenario.h"

#include "select/work_list.h"

namespace listhop::model {

std::string ListText(std::size_t index) {
  static const char* const kTexts[] = {
      "Files of conference A.\r\n\r\n"
      "PACKET21.ZIP    45120  03-14-94  Packet radio terminal for TNC-2 compatibles with a long\r\n"
      "                               | description that wraps.\r\n",
      "UTILS.ZIP       77211  08-30-95  Contest logger with dupe checking,   cabrillo export, rig\r\n"
      "                               | control.\r\n",
      "Conference B.\r\n\r\n"
      "ARCPACK2.ZIP   202574  02-01-93  ArcPack v2.0, the archiver for every DOS box.  Creates and\r\n"
      "                               | extracts archives.\r\n",
  };
  return kTexts[index % 3];
}

std::string BoardLine(const std::string& list) {
  return "NEW" + list.substr(0, 2) + ".ZIP       1234  01-01-97  Added by the board.\r\n";
}

namespace {

ActorSpec Run(const std::string& label, const std::string& pattern, bool locks, bool crashes = false) {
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

// FAT through FUSE, or under a kernel older than 6.0: no hard links, and
// no exchange of two names either.
Switches Fat() {
  Switches s;
  s.hardLinks = false;
  s.exchangeNames = false;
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
  return s;
}

Switches Windows() {
  Switches s;
  s.windowsSharing = true;
  s.exchangeNames = false;
  return s;
}

}  // namespace

std::vector<Scenario> Scenarios(bool threeLists) {
  // Run A takes a1 and a2, run B a1 and b1 (and b2 in the long mode): they
  // meet on a1 and pass each other on the others.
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
  const Switches ext4;
  // The locked run takes the unlocked one's work file for a stale one and
  // removes it, and makes its own; the unlocked run renames that over its
  // list and puts its list back only a step later: until then the list
  // names another list's text. (The unlocked run exchanges no names, which
  // let the locked run remove its old list for good.)
  // Its work file may be still empty then. An unlocked run goes on only
  // where LISTHOP_WITHOUT_LOCK says so, which the fake's environment does.
  add("unlocked and locked run", ext4, {Run("A", patternA, false), Run("B", patternB, true)}).knownFaults = {
      "another list's text stands under", "a1.lst holds no whole version of itself",
      "a2.lst holds no whole version of itself"};
  // The same race, with a crash of the unlocked run before its put-back:
  // the other list's text then stays. Three preemptions reach the window,
  // past the CI bound, so the long mode tries it; with three, the locked
  // run's work file, swapped in and back by the unlocked run, is left.
  if (threeLists) {
    add("unlocked run crashes beside a locked one", ext4, {Run("A", patternA, false, true), Run("B", patternB, true)})
        .knownFaults = {"another list's text stands under", "at the end, another list's text stands under",
                        "lsthptmp.dst is left behind"};
  }
  add("two unlocked runs", ext4, {Run("A", patternA, false), Run("B", patternB, false)});
  add("two locked runs, one crashes", ext4, {Run("A", patternA, true, true), Run("B", patternB, true)});
  add("unlocked run crashes", ext4, {Run("A", patternA, false, true)});
  add("locked run and a board appending", ext4,
      {Run("A", patternA, true), OnList(ActorKind::kBoardAppend, "board", "a1.lst")});
  add("unlocked run and a board appending", ext4,
      {Run("A", patternA, false), OnList(ActorKind::kBoardAppend, "board", "a2.lst")});
  add("run and a board holding a list", ext4,
      {Run("A", patternA, true), OnList(ActorKind::kBoardHolds, "board", "a1.lst")});
  add("run and a reader", ext4, {Run("A", patternA, true), OnList(ActorKind::kReaderHolds, "reader", "a1.lst")});
  // A version saved over the list at any moment stays.
  add("run and a saver", ext4, {Run("A", patternA, true), OnList(ActorKind::kSaver, "saver", "a1.lst")});
  add("run and a symlink for the work file", ext4, {Run("A", patternA, true), Hostile(Plant::kSymlink, dst)});
  add("unlocked run and a hard link for the work file", ext4,
      {Run("A", patternA, false), Hostile(Plant::kHardLink, dst)});
  add("run and a directory for the second name", ext4, {Run("A", patternA, true), Hostile(Plant::kDirectory, tmp)});
  // The same race where no names can be exchanged: the other list's text
  // stands under the list until the put-back.
  add("no exchange: unlocked and locked run", NoExchange(), {Run("A", patternA, false), Run("B", patternB, true)})
      .knownFaults = {"another list's text stands under", "a1.lst holds no whole version of itself",
                      "a2.lst holds no whole version of itself"};
  add("no exchange: locked run and a board appending", NoExchange(),
      {Run("A", patternA, true), OnList(ActorKind::kBoardAppend, "board", "a1.lst")});
  add("FAT: unlocked and locked run", Fat(), {Run("A", patternA, false), Run("B", patternB, true)});
  add("FAT: locked run and a board appending", Fat(),
      {Run("A", patternA, true), OnList(ActorKind::kBoardAppend, "board", "a1.lst")})
      .linesKept = false;
  add("NFS: two unlocked runs", Nfs(), {Run("A", patternA, true), Run("B", patternB, true)});
  add("NFS: run and a board appending", Nfs(),
      {Run("A", patternA, true), OnList(ActorKind::kBoardAppend, "board", "a1.lst")})
      .linesKept = false;
  add("Windows: two locked runs", Windows(), {Run("A", patternA, true), Run("B", patternB, true)}).allSucceed = true;
  // A reader that opens the list after the probe and before the rename
  // keeps the second name from being removed.
  add("Windows: run and a reader", Windows(),
      {Run("A", patternA, true), OnList(ActorKind::kReaderHolds, "reader", "a1.lst")})
      .knownFaults = {"lsthptmp.tmp is left behind"};
  add("Windows: run and a board appending", Windows(),
      {Run("A", patternA, true), OnList(ActorKind::kBoardAppend, "board", "a1.lst")});
  Switches split;
  split.atomicRename = false;
  add("rename in two steps: two locked runs", split, {Run("A", patternA, true), Run("B", patternB, true)}).allSucceed =
      true;
  return all;
}

}  // namespace listhop::model
