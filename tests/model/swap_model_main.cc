// The swap model: every schedule of each scenario's actors up to a bound of
// preemptions, or seeded random schedules (--long), with a mutation of the
// fake switched on (--mutate=NAME) to show that a fault is caught.
//
//   listhop_swap_model [--long] [--seed=N] [--schedules=N] [--bound=N]
//                      [--mutate=NAME] [--scenario=TEXT] [--mutations]
//
// Exit 0 when no invariant broke; 1 with the shortest schedule found.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "model/checker.h"

namespace {

using listhop::model::Mutation;

// The preemptions of the CI run.
constexpr int kCiBound = 2;

struct Named {
  const char* name;
  Mutation mutation;
};
constexpr Named kMutations[] = {
    {"identity-check-passes", Mutation::kIdentityCheckPasses},
    {"no-put-back", Mutation::kNoPutBack},
    {"locked-removes-any-work-file", Mutation::kLockedRemovesAnyWorkFile},
    {"link-error-is-no-hard-links", Mutation::kLinkErrorIsNoHardLinks},
    {"lease-check-skipped", Mutation::kLeaseCheckSkipped},
    // Not in the fake but in the file system: a number freed while its file
    // is open, as the work file stood when it was closed before the swap.
    {"reuse-open-numbers", Mutation::kNone},
};

std::string Switches(const listhop::model::Switches& s) {
  std::string text;
  auto add = [&](bool on, const char* name) {
    text += std::string(text.empty() ? "" : ", ") + name + (on ? " yes" : " no");
  };
  add(s.hardLinks, "hard links");
  add(s.lockWorks, "lock");
  add(s.leases, "leases");
  add(s.windowsSharing, "Windows sharing");
  add(s.atomicRename, "rename in one step");
  add(s.exchangeNames, "exchange");
  if (s.reuseOpenNumbers) text += ", numbers of open files reused";
  return text;
}

void Print(const char* what, const listhop::model::Execution& e) {
  std::cout << "  " << what << ": " << e.violation << "\n  the shortest schedule found, " << e.steps.size()
            << " steps (actor, primitive, name, result):\n";
  for (std::size_t k = 0; k < e.steps.size(); ++k) std::printf("  %4zu  %s\n", k + 1, e.steps[k].line.c_str());
  std::fflush(stdout);
}

bool Option(const std::string& arg, const char* name, std::string& value) {
  const std::string prefix = std::string(name) + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  listhop::model::ExploreOptions options;
  options.preemptions = kCiBound;
  bool longMode = false;
  bool reuseNumbers = false;
  std::string only, mutationName, value;
  std::uint64_t schedules = 20000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mutations") {
      for (const Named& m : kMutations) std::cout << m.name << '\n';
      return 0;
    } else if (arg == "--long") {
      longMode = true;
    } else if (Option(arg, "--seed", value)) {
      options.seed = std::stoull(value);
    } else if (Option(arg, "--schedules", value)) {
      schedules = std::stoull(value);
    } else if (Option(arg, "--bound", value)) {
      options.preemptions = std::stoi(value);
    } else if (Option(arg, "--scenario", value)) {
      only = value;
    } else if (Option(arg, "--mutate", value)) {
      mutationName = value;
      bool known = false;
      for (const Named& m : kMutations) {
        if (value == m.name) {
          options.mutation = m.mutation;
          reuseNumbers = value == "reuse-open-numbers";
          known = true;
        }
      }
      if (!known) {
        std::cerr << "listhop_swap_model: no mutation " << value << " (--mutations lists them)\n";
        return 2;
      }
    } else {
      std::cerr << "listhop_swap_model: unknown argument " << arg << '\n';
      return 2;
    }
  }
  if (longMode) options.randomSchedules = schedules;
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t totalSchedules = 0, totalStates = 0, totalViolations = 0;
  std::size_t shortestSteps = 0;
  std::uint64_t knownFaults = 0, stale = 0;
  for (listhop::model::Scenario scenario : listhop::model::Scenarios(longMode)) {
    if (!only.empty() && scenario.name.find(only) == std::string::npos) continue;
    scenario.switches.reuseOpenNumbers = reuseNumbers;
    options.knownFaults = scenario.knownFaults;
    const listhop::model::ExploreResult r = listhop::model::Explore(scenario, options);
    totalSchedules += r.schedules;
    totalStates += r.states;
    totalViolations += r.violations;
    std::cout << "  " << scenario.name << ": " << r.schedules << " schedules, " << r.states << " states, "
              << r.violations << " violations";
    if (!scenario.knownFaults.empty()) std::cout << ", " << r.known.size() << " known faults";
    std::cout << " (" << Switches(scenario.switches) << ")" << std::endl;
    for (const std::string& fault : scenario.knownFaults) {
      auto example = r.knownExamples.find(fault);
      if (example != r.knownExamples.end()) {
        ++knownFaults;
        Print("KNOWN FAULT, reported and not yet mended", example->second);
      } else if (options.randomSchedules == 0 && options.preemptions >= kCiBound) {
        std::cout << "  STALE MARK: the known fault \"" << fault
                  << "\" was not found; if it is mended, remove its mark from the scenario" << std::endl;
        ++stale;
      }
    }
    if (r.violations == 0) continue;
    Print("VIOLATION", r.shortest);
    if (shortestSteps == 0 || r.shortest.steps.size() < shortestSteps) shortestSteps = r.shortest.steps.size();
    // A mutation is caught once.
    if (!mutationName.empty()) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "swap model: " << totalSchedules << " schedules, " << totalStates << " states, " << totalViolations
            << " violations ("
            << (longMode ? "random schedules, seed " + std::to_string(options.seed)
                         : "bound " + std::to_string(options.preemptions) + " preemptions")
            << (mutationName.empty() ? std::string() : ", mutation " + mutationName) << ", "
            << static_cast<int>(seconds) << " s)";
  if (knownFaults > 0) std::cout << "; " << knownFaults << " known faults of the product shown";
  if (!mutationName.empty() && totalViolations > 0) std::cout << "; caught in " << shortestSteps << " steps";
  std::cout << std::endl;
  return totalViolations == 0 && stale == 0 ? 0 : 1;
}
