// What the checker explores: a file system with its switches, the lists in
// its directory, and the actors that work on them at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/file_system.h"

namespace listhop::model {

enum class ActorKind {
  kRun,          // a Listhop run in its own process
  kBoardAppend,  // opens a list, appends one line, closes
  kBoardHolds,   // holds a list open for writing until the runs have ended
  kReaderHolds,  // holds a list open for reading until the runs have ended
  kBoardEdit,    // opens a list, rewrites a line in place (the size stays), closes
  kSaver,        // saves a new version by renaming it over the list
  kClockBack,    // the clock steps back, once
  kHostile,      // puts a symbolic link, a hard link or a directory under a work name
};

enum class Plant { kSymlink, kHardLink, kDirectory };

struct ActorSpec {
  ActorKind kind = ActorKind::kRun;
  std::string label;
  std::string pattern;  // a run's file specification, in the model's directory
  bool locks = true;    // a run: its lock works (else ENOLCK, as on NFS)
  std::string list;     // a board, reader or saver: the list it works on
  Plant plant = Plant::kSymlink;
  std::string target;  // a hostile user: the work name taken
  int crashes = 0;     // a run: how many times it (and then its rerun) may crash at a step, then runs again
};

struct Scenario {
  std::string name;
  Switches switches;
  std::vector<std::string> lists;  // the lists in the directory, with texts of their own
  std::vector<ActorSpec> actors;
  // What the lists carry: their mode, owner and group.
  std::uint32_t listMode = 0640, listOwner = 1000, listGroup = 100;
  // The preemptions of the plain search (a crash counts as one), where
  // this scenario is given fewer than the run's bound.
  int bound = 2;
  // The preemptions of the search with one failing call.
  int failureBound = 0;
  // Every run ends with 0 (nothing stands in the way of any of them).
  bool allSucceed = false;
  // Faults of the product that this scenario shows and that are reported
  // but not yet mended, each exactly as the checker names it: the
  // violation with its runs and lists, then " | " and what the names hold.
  // The scenario must still find each (else the mark is stale), and they
  // fail no run; any other violation does.
  std::vector<std::string> knownFaults;
};

// The scenarios of the CI run; the long mode adds the third list to each.
std::vector<Scenario> Scenarios(bool threeLists);
// A list's text, for the list of the given index.
std::string ListText(std::size_t index);
// The line that a board or a saver adds.
std::string BoardLine(const std::string& list);

}  // namespace listhop::model
