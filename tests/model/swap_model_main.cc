// The swap model: every schedule of each scenario's actors up to a bound of
// preemptions, then every schedule with one failing call up to a smaller
// bound; or seeded random schedules (--long); with a mutation of the fake
// switched on (--mutate=NAME) to show that a fault is caught. Scenarios are
// shared out among --jobs processes.
//
//   listhop_swap_model [--long] [--seed=N] [--schedules=N] [--bound=N]
//                      [--failure-bound=N] [--jobs=N] [--mutate=NAME]
//                      [--scenario=TEXT] [--shrink=SECONDS] [--mutations]
//
// --shrink: how long the search goes on after the first violation, for a
// shorter schedule (default 10 s; 0 stops at the first).
// Exit 0 when no invariant broke; 1 with the shortest schedule found.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/checker.h"

namespace {

using listhop::model::Mutation;

// The preemptions of the CI run, without a failing call and with one.
constexpr int kCiBound = 2;
// Random schedules a scenario takes in the long mode, per search.
constexpr std::uint64_t kLongSchedules = 20000;
constexpr int kScenarioFailureBound = -2;  // each scenario's own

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

void Print(std::ostream& out, const char* what, const listhop::model::Execution& e) {
  out << "  " << what << ": " << e.violation << "\n  the shortest schedule found, " << e.steps.size()
      << " steps (actor, primitive, name, result):\n";
  char number[32];
  for (std::size_t k = 0; k < e.steps.size(); ++k) {
    std::snprintf(number, sizeof number, "  %4zu  ", k + 1);
    out << number << e.steps[k].line << "\n";
  }
}

bool Option(const std::string& arg, const char* name, std::string& value) {
  const std::string prefix = std::string(name) + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

// The known faults of the product, each exactly as the checker names it,
// from the file beside the model: "scenario<TAB>violation | state" a line.
std::multimap<std::string, std::string> KnownFaults(const char* path) {
  std::multimap<std::string, std::string> known;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    known.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  return known;
}

struct Totals {
  std::uint64_t schedules = 0, states = 0, violations = 0, known = 0, stale = 0;
  std::size_t shortest = 0;
};

struct Settings {
  listhop::model::ExploreOptions options;
  int failureBound = kScenarioFailureBound;
  bool longMode = false;
  // The long mode's marks were taken at the default seed and count: other
  // random schedules find other faults, and miss some of those.
  bool markedSchedules = true;
  bool reuseNumbers = false;
  std::string mutationName;
};

// Whether the search is the one the marks were taken at (the CI bound, or
// the long mode's default schedules): only there does a mark that is not
// found go stale.
bool FullBound(const Settings& settings) {
  if (settings.longMode) return settings.markedSchedules;
  return (settings.options.preemptions >= kCiBound && settings.failureBound == kScenarioFailureBound);
}

// One scenario, both searches; what it prints goes to `out`.
Totals RunScenario(listhop::model::Scenario scenario, const Settings& settings, std::ostream& out,
                   const std::string& only) {
  using listhop::model::ExploreResult;
  const auto start = std::chrono::steady_clock::now();
  scenario.switches.reuseOpenNumbers = settings.reuseNumbers;
  listhop::model::ExploreOptions options = settings.options;
  options.preemptions = std::min(options.preemptions, scenario.bound);
  options.knownFaults = scenario.knownFaults;
  ExploreResult r = listhop::model::Explore(scenario, options);
  const int failureBound =
      settings.failureBound == kScenarioFailureBound ? scenario.failureBound : settings.failureBound;
  if (r.violations == 0 && options.randomSchedules == 0 && failureBound >= 0) {
    // Every call of every run fails once, with each error it may give.
    options.preemptions = failureBound;
    options.failures = 1;
    ExploreResult f = listhop::model::Explore(scenario, options);
    r.schedules += f.schedules;
    r.states += f.states;
    r.violations += f.violations;
    r.shortest = std::move(f.shortest);
    for (auto& [fault, n] : f.known) r.known[fault] += n;
    for (auto& [fault, e] : f.knownExamples) {
      auto it = r.knownExamples.find(fault);
      if (it == r.knownExamples.end() || e.steps.size() < it->second.steps.size()) r.knownExamples[fault] = e;
    }
  } else if (options.randomSchedules > 0 && r.violations == 0) {
    options.failures = 1;
    options.seed += 7919;
    ExploreResult f = listhop::model::Explore(scenario, options);
    r.schedules += f.schedules;
    r.violations += f.violations;
    if (f.violations > 0) r.shortest = std::move(f.shortest);
    for (auto& [fault, e] : f.knownExamples) r.knownExamples.try_emplace(fault, e);
  }
  Totals t;
  t.schedules = r.schedules;
  t.states = r.states;
  t.violations = r.violations;
  out << "  " << scenario.name << ": " << r.schedules << " schedules, " << r.states << " states, " << r.violations
      << " violations";
  if (!scenario.knownFaults.empty()) out << ", " << r.knownExamples.size() << " known faults";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out << " (" << Switches(scenario.switches) << "; " << static_cast<int>(seconds) << " s)\n";
  if (options.collect) {
    for (const auto& [fault, example] : r.knownExamples) {
      out << "  FOUND (" << example.steps.size() << " steps): \"" << fault << "\"\n";
      if (!only.empty()) Print(out, "found", example);
    }
  }
  for (const std::string& fault : scenario.knownFaults) {
    auto example = r.knownExamples.find(fault);
    if (example != r.knownExamples.end()) {
      ++t.known;
      // One line each; the schedule where one scenario is asked for.
      if (only.empty()) {
        out << "  KNOWN FAULT (" << example->second.steps.size() << " steps): " << fault << "\n";
      } else {
        Print(out, "KNOWN FAULT, reported and not yet mended", example->second);
      }
    } else if (settings.mutationName.empty() && FullBound(settings)) {
      out << "  STALE MARK: the known fault \"" << fault
          << "\" was not found; if it is mended, remove its mark from the scenario\n";
      ++t.stale;
    }
  }
  if (r.violations > 0) {
    Print(out, "VIOLATION", r.shortest);
    t.shortest = r.shortest.steps.size();
  }
  return t;
}

void Add(Totals& to, const Totals& t) {
  to.schedules += t.schedules;
  to.states += t.states;
  to.violations += t.violations;
  to.known += t.known;
  to.stale += t.stale;
  if (t.shortest != 0 && (to.shortest == 0 || t.shortest < to.shortest)) to.shortest = t.shortest;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  listhop::model::ExploreOptions& options = settings.options;
  options.preemptions = kCiBound;
  std::string only, value;
  std::uint64_t schedules = kLongSchedules;
  int jobs = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mutations") {
      for (const Named& m : kMutations) std::cout << m.name << '\n';
      return 0;
    } else if (arg == "--long") {
      settings.longMode = true;
    } else if (Option(arg, "--seed", value)) {
      options.seed = std::stoull(value);
    } else if (Option(arg, "--schedules", value)) {
      schedules = std::stoull(value);
    } else if (Option(arg, "--bound", value)) {
      options.preemptions = std::stoi(value);
    } else if (Option(arg, "--failure-bound", value)) {
      settings.failureBound = std::stoi(value);
    } else if (arg == "--collect") {
      options.collect = true;
    } else if (Option(arg, "--shrink", value)) {
      options.shrinkSeconds = std::stod(value);
    } else if (Option(arg, "--jobs", value)) {
      jobs = std::max(1, std::stoi(value));
    } else if (Option(arg, "--scenario", value)) {
      only = value;
    } else if (Option(arg, "--mutate", value)) {
      settings.mutationName = value;
      bool known = false;
      for (const Named& m : kMutations) {
        if (value == m.name) {
          options.mutation = m.mutation;
          settings.reuseNumbers = value == "reuse-open-numbers";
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
  if (settings.longMode) options.randomSchedules = schedules;
  settings.markedSchedules = options.seed == listhop::model::ExploreOptions{}.seed && schedules == kLongSchedules;
  const auto start = std::chrono::steady_clock::now();
  const auto known = KnownFaults(LISTHOP_KNOWN_FAULTS);
  std::vector<listhop::model::Scenario> chosen;
  for (listhop::model::Scenario scenario : listhop::model::Scenarios(settings.longMode)) {
    // "=NAME" asks for that scenario alone; any other text for those it is part of.
    const bool named = only.size() > 1 && only[0] == '=' ? scenario.name == only.substr(1)
                                                         : scenario.name.find(only) != std::string::npos;
    if (!only.empty() && !named) continue;
    // The long mode's schedules differ: its marks are its own.
    const std::string key = (settings.longMode ? "long: " : "") + scenario.name;
    for (auto [it, end] = known.equal_range(key); it != end; ++it) scenario.knownFaults.push_back(it->second);
    chosen.push_back(std::move(scenario));
  }
  // The scenarios wait in a pipe, one number each, and each job takes the
  // next one free; it writes what it found to a file of its own: per
  // scenario its totals, then its text.
  int queue[2];
  if (pipe(queue) != 0) {
    std::perror("listhop_swap_model: pipe");
    return 2;
  }
  // The dearest first (two runs, or crashes within the bound), so that no
  // job is left with a long one at the end while the others are idle.
  std::vector<std::uint32_t> order(chosen.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto cost = [&](std::uint32_t i) {
    int runs = 0;
    for (const auto& actor : chosen[i].actors) {
      if (actor.kind == listhop::model::ActorKind::kRun) runs += 1 + std::min(actor.crashes, chosen[i].bound);
    }
    return runs;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return cost(a) > cost(b); });
  for (std::uint32_t i : order) {
    if (write(queue[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) return 2;
  }
  std::vector<std::FILE*> files;
  std::vector<pid_t> workers;
  for (int job = 0; job < jobs; ++job) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
      std::perror("listhop_swap_model: tmpfile");
      return 2;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("listhop_swap_model: fork");
      return 2;
    }
    if (pid == 0) {
      close(queue[1]);
      std::uint32_t next = 0;
      while (read(queue[0], &next, sizeof next) == static_cast<ssize_t>(sizeof next)) {
        const std::size_t i = next;
        std::ostringstream text;
        const Totals t = RunScenario(chosen[i], settings, text, only);
        const std::string body = text.str();
        std::fprintf(file, "%zu %llu %llu %llu %llu %llu %zu %zu\n", i, static_cast<unsigned long long>(t.schedules),
                     static_cast<unsigned long long>(t.states), static_cast<unsigned long long>(t.violations),
                     static_cast<unsigned long long>(t.known), static_cast<unsigned long long>(t.stale), t.shortest,
                     body.size());
        std::fwrite(body.data(), 1, body.size(), file);
        std::fflush(file);
        // A mutation is caught once.
        if (!settings.mutationName.empty() && t.violations > 0) break;
      }
      _exit(0);
    }
    files.push_back(file);
    workers.push_back(pid);
  }
  close(queue[1]);
  close(queue[0]);
  bool lost = false;
  for (pid_t pid : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
    lost = lost || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  std::map<std::size_t, std::pair<Totals, std::string>> found;
  for (std::FILE* file : files) {
    std::rewind(file);
    std::size_t index = 0, size = 0;
    unsigned long long n[5];
    Totals t;
    while (std::fscanf(file, "%zu %llu %llu %llu %llu %llu %zu %zu", &index, &n[0], &n[1], &n[2], &n[3], &n[4],
                       &t.shortest, &size) == 8) {
      std::fgetc(file);
      t.schedules = n[0];
      t.states = n[1];
      t.violations = n[2];
      t.known = n[3];
      t.stale = n[4];
      std::string body(size, '\0');
      if (std::fread(body.data(), 1, size, file) != size) break;
      found[index] = {t, body};
    }
    std::fclose(file);
  }
  Totals total;
  for (const auto& [index, result] : found) {
    std::cout << result.second;
    Add(total, result.first);
  }
  if (settings.mutationName.empty() && found.size() != chosen.size()) {
    std::cout << "  " << chosen.size() - found.size() << " scenarios ended without their results\n";
    lost = true;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "swap model: " << chosen.size() << " scenarios, " << total.schedules << " schedules, " << total.states
            << " states, " << total.violations << " violations ("
            << (settings.longMode
                    ? "random schedules, seed " + std::to_string(options.seed)
                    : "bound " + std::to_string(options.preemptions) + " preemptions, " +
                          (settings.failureBound == kScenarioFailureBound ? std::string("0 or 1")
                                                                          : std::to_string(settings.failureBound)) +
                          " with a failing call")
            << (settings.mutationName.empty() ? std::string() : ", mutation " + settings.mutationName) << ", "
            << static_cast<int>(seconds) << " s)";
  if (total.known > 0) std::cout << "; " << total.known << " known faults of the product shown";
  if (!settings.mutationName.empty() && total.violations > 0) std::cout << "; caught in " << total.shortest << " steps";
  std::cout << std::endl;
  return total.violations == 0 && total.stale == 0 && !lost ? 0 : 1;
}
