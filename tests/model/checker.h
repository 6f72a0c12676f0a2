// Runs the actors of a scenario one primitive call at a time, in the order
// a schedule gives, and checks the invariants after every step.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/scenario.h"

namespace listhop::model {

// A step's choice: the actor that goes next, or a crash of a run.
struct Choice {
  int actor = 0;
  bool crash = false;
  int fail = -1;  // the call fails with the error of this index (FailuresOf)
  bool operator==(const Choice&) const = default;
};

struct StepRecord {
  Choice choice;
  std::string line;  // actor, primitive, name, result
  // The choices other than the one taken, each with what it costs of the
  // preemption budget.
  std::vector<std::pair<Choice, int>> alternatives;
  int budgetLeft = 0;
};

struct Execution {
  std::vector<StepRecord> steps;
  std::string violation;  // empty when every invariant held
  bool pruned = false;    // stopped at a state seen before
  // The known faults met (the schedule went on), with the steps up to each.
  std::map<std::string, std::size_t> known;
};

struct ExploreOptions {
  int preemptions = 2;
  Mutation mutation = Mutation::kNone;
  // Random schedules instead of the bounded search: how many, and the seed.
  std::uint64_t randomSchedules = 0;
  std::uint64_t seed = 1;
  // After the first violation, how long the search looks for a shorter one.
  double shrinkSeconds = 10;
  // How many calls of a run may fail in one schedule.
  int failures = 0;
  // Violations named exactly so (the scenario's known faults): noted, and
  // the search goes on past them.
  std::vector<std::string> knownFaults;
  // Every violation taken as known: to list them all.
  bool collect = false;
};

struct ExploreResult {
  std::uint64_t schedules = 0;
  std::uint64_t states = 0;
  std::uint64_t violations = 0;
  Execution shortest;  // the shortest violating schedule found
  // For each known fault: the schedules that met it, and the shortest one.
  std::map<std::string, std::uint64_t> known;
  std::map<std::string, Execution> knownExamples;
};

// The errors a call of `op` may fail with, as the real primitive gives
// them: EIO, ENOSPC, EACCES, EPERM, EBUSY, or the Windows codes for them.
std::vector<platform::Result> FailuresOf(Op op, bool windowsCodes);

ExploreResult Explore(const Scenario& scenario, const ExploreOptions& options);

}  // namespace listhop::model
