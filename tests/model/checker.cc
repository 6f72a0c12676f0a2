#include "model/checker.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>

#include "driver/run.h"
#include "model/fake_services.h"
#include "model/invariants.h"
#include "select/work_list.h"

namespace listhop::model {

namespace {

const std::string kDst = select::kDstWorkName;
const std::string kTmp = select::kTmpWorkName;
constexpr int kMostSteps = 3000;
constexpr int kHolderTries = 3;

void Mix(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL; }
void Mix(std::uint64_t& h, const std::string& s) { Mix(h, std::hash<std::string>{}(s)); }

// Whether the checker schedules the call: it looks at or changes a name, the
// lock, a lease or a handle's life. Calls on the bytes and status of a file
// through a handle of the run's own go on at once, as part of its last step.
bool Scheduled(Op op) {
  switch (op) {
    case Op::kInfoOfHandle:
    case Op::kSetOwner:
    case Op::kSetMode:
    case Op::kSetStamps:
    case Op::kSyncFile:
    case Op::kSyncDirectory:
    case Op::kReadBlock:
    case Op::kWriteBlock:
      return false;
    default:
      return true;
  }
}

std::string FaultName(dos::Fault fault) {
  static const char* const kNames[] = {
      "ok",         "not found",      "exists", "refused", "in use", "no such thing here", "not permitted",
      "other file", "delete pending", "failed"};
  return kNames[static_cast<int>(fault)];
}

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
  if (r.handle >= 0 && r.name.empty()) line += " handle " + std::to_string(r.handle);
  if (r.op == Op::kLockDirectory) line += r.number > 0 ? " (waiting)" : " (trying)";
  return line;
}

struct Actor {
  ActorSpec spec;
  bool rerun = false;
  // A run's process and its call waiting to be done.
  pid_t pid = -1;
  int toChild = -1, fromChild = -1;
  bool hasPending = false;
  Request pending;
  std::uint64_t history = 0;
  // A scripted actor's progress.
  int step = 0;
  int tries = 0;
  std::int64_t handle = -1;
  std::string saved;
  bool done = false;
  bool crashed = false;
  bool died = false;  // the process ended without an exit status
  int exitStatus = -1;
  std::string output;
  std::map<std::string, bool> foundThere;  // a run's last look at a work name found something
};

struct World {
  const Scenario& scenario;
  Mutation mutation;
  FileSystem fs;
  std::vector<Actor> actors;
  Texts texts;
  bool crashed = false;
  int current = -1;
  std::string falseMessage;

  World(const Scenario& s, Mutation m) : scenario(s), mutation(m) {
    fs.switches = s.switches;
    fs.mutation = m;
    for (std::size_t i = 0; i < s.lists.size(); ++i) {
      const std::string text = ListText(i);
      fs.Create(s.lists[i], text);
      texts.Add(s.lists[i], text, 0);
    }
    texts.notes = fs.Create(kNotesName, "not a list\n", 0600);
    texts.notesInode = fs.inodes.at(texts.notes);
    for (const ActorSpec& spec : s.actors) actors.push_back(Actor{spec});
    actors.reserve(actors.size() + 4);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World() {
    for (Actor& a : actors) Stop(a);
  }

  void Stop(Actor& a) {
    if (a.pid > 0) {
      kill(a.pid, SIGKILL);
      waitpid(a.pid, nullptr, 0);
      a.pid = -1;
    }
    for (int* fd : {&a.toChild, &a.fromChild}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  bool AllRunsDone() const {
    for (const Actor& a : actors) {
      if (a.spec.kind == ActorKind::kRun && !a.done) return false;
    }
    return true;
  }

  void StartRun(int index) {
    int request[2], reply[2];
    if (pipe(request) != 0 || pipe(reply) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      for (const Actor& a : actors) {
        if (a.toChild >= 0) close(a.toChild);
        if (a.fromChild >= 0) close(a.fromChild);
      }
      close(request[0]);
      close(reply[1]);
      ConnectToChecker(request[1], reply[0]);
      const std::string parameter = kModelDirectory + actors[static_cast<std::size_t>(index)].spec.pattern;
      driver::Run({parameter});
    }
    close(request[1]);
    close(reply[0]);
    Actor& a = actors[static_cast<std::size_t>(index)];
    a.pid = pid;
    a.fromChild = request[0];
    a.toChild = reply[1];
    Advance(index);
  }

  void Answer(Actor& a, const Reply& reply) {
    const std::string bytes = Encode(reply);
    Mix(a.history, bytes);
    SendMessage(a.toChild, bytes);
  }

  // Lets the run go on to its next scheduled call, doing at once the calls
  // that are not scheduled, or to its end.
  void Advance(int index) {
    Actor& a = actors[static_cast<std::size_t>(index)];
    a.hasPending = false;
    for (;;) {
      std::string bytes;
      Request r;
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
      if (r.op == Op::kOutput) {
        a.output += r.data;
        // A work name said to be in the way must have stood there when
        // the run looked.
        for (const std::string& work : {kDst, kTmp}) {
          if (r.data.find(work + " is in the way") != std::string::npos && !a.foundThere[work]) {
            falseMessage = a.spec.label + " says " + work + " is in the way, and found nothing under it";
          }
        }
        Answer(a, Reply{});
        continue;
      }
      if (!Scheduled(r.op)) {
        bool blocked = false;
        Answer(a, fs.Perform(index, r, blocked));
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
    fs.EndActor(index);
  }

  bool Enabled(int index) const {
    const Actor& a = actors[static_cast<std::size_t>(index)];
    if (a.done) return false;
    switch (a.spec.kind) {
      case ActorKind::kRun:
        if (!a.hasPending) return false;
        if (a.pending.op == Op::kLockDirectory && a.pending.number > 0 && a.spec.locks && fs.switches.lockWorks &&
            fs.lockHolder && *fs.lockHolder != index) {
          return false;
        }
        return true;
      case ActorKind::kBoardHolds:
      case ActorKind::kReaderHolds:
        return a.step == 0 || AllRunsDone();
      case ActorKind::kHostile:
        return fs.names.count(a.spec.target) == 0;
      default:
        return true;
    }
  }

  std::string StepRun(int index) {
    Actor& a = actors[static_cast<std::size_t>(index)];
    const Request r = a.pending;
    std::string line = Described(r) + ": ";
    Reply reply;
    if (r.op == Op::kLockDirectory && (!a.spec.locks || !fs.switches.lockWorks)) {
      reply.outcome = {dos::Fault::kOther, 37, "No locks available"};
    } else {
      bool blocked = false;
      reply = fs.Perform(index, r, blocked);
      if (blocked) {
        // The first half of a rename in two steps: the target is gone.
        Mix(a.history, 1);
        return line + "target removed, rename to come";
      }
    }
    line += Result(reply, r.op);
    // What the run found under a work name: something (a look that found it,
    // a link or a create refused by it), or its own file (one it made).
    const std::string& looked = r.op == Op::kGiveSecondName ? r.other : r.name;
    if (looked == kDst || looked == kTmp) {
      if ((r.op == Op::kInfoOfName && reply.outcome.ok()) || reply.outcome.fault == dos::Fault::kExists) {
        a.foundThere[looked] = true;
      } else if ((r.op == Op::kGiveSecondName || r.op == Op::kCreateExclusive) && reply.outcome.ok()) {
        a.foundThere[looked] = false;
      }
    }
    Answer(a, reply);
    Advance(index);
    if (a.done) {
      line += a.died ? "; the run died" : "; exits " + std::to_string(a.exitStatus);
    }
    return line;
  }

  // The first name of `list` as the actor opens it, or nothing.
  std::optional<std::uint64_t> Named(const std::string& list) const {
    auto it = fs.names.find(list);
    if (it == fs.names.end() || fs.inodes.at(it->second).kind != dos::FileKind::kRegular) return std::nullopt;
    return it->second;
  }

  // A holder or a board opens the list; false when it must try again.
  bool OpenList(int index, bool writes, std::string& line) {
    Actor& a = actors[static_cast<std::size_t>(index)];
    const auto inode = Named(a.spec.list);
    const bool sharesWrite = writes;  // a reader lets no writer in; a board lets others write
    if (!inode || !fs.SharingAllows(index, *inode, writes, sharesWrite)) {
      line += inode ? "in use" : "not found";
      if (++a.tries >= kHolderTries) {
        a.done = true;
        line += ", gives up";
      }
      return false;
    }
    a.handle = fs.Open(index, *inode, !writes, writes, false, sharesWrite);
    fs.handles.at(a.handle).appends = writes;
    line += "file " + std::to_string(*inode);
    return true;
  }

  std::string StepScripted(int index) {
    Actor& a = actors[static_cast<std::size_t>(index)];
    const std::string& list = a.spec.list;
    std::string line;
    switch (a.spec.kind) {
      case ActorKind::kBoardAppend:
        if (a.step == 0) {
          line = "opens " + list + " to append: ";
          if (OpenList(index, true, line)) a.step = 1;
        } else if (a.step == 1) {
          OpenFile& open = fs.handles.at(a.handle);
          Inode& inode = fs.inodes.at(open.inode);
          const std::string before = inode.content;
          inode.content += BoardLine(list);
          inode.modifyStamp = ++fs.clock;
          texts.Appended(list, before, inode.content);
          line = "appends a line to file " + std::to_string(open.inode);
          a.step = 2;
        } else {
          line = "closes " + list;
          fs.handles.erase(a.handle);
          a.done = true;
        }
        break;
      case ActorKind::kBoardHolds:
      case ActorKind::kReaderHolds: {
        const bool writes = a.spec.kind == ActorKind::kBoardHolds;
        if (a.step == 0) {
          line = "opens " + list + (writes ? " for writing and holds it: " : " for reading and holds it: ");
          if (OpenList(index, writes, line)) a.step = 1;
        } else {
          line = "closes " + list;
          const std::uint64_t inode = fs.handles.at(a.handle).inode;
          fs.handles.erase(a.handle);
          fs.Release(inode);
          a.done = true;
        }
        break;
      }
      case ActorKind::kSaver: {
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
          const std::string version = a.saved + BoardLine(list);
          texts.Appended(list, a.saved, version);
          fs.Create(temp, version);
          line = "writes its version to " + temp;
          a.step = 2;
        } else {
          line = "renames " + temp + " over " + list + ": ";
          auto target = fs.names.find(list);
          if (target != fs.names.end() && fs.HeldAgainstDelete(index, target->second)) {
            line += "in use";
            if (++a.tries >= kHolderTries) {
              fs.Unlink(temp);
              a.done = true;
              line += ", gives up";
            }
          } else {
            const std::uint64_t number = fs.names.at(temp);
            fs.names.erase(temp);
            if (target != fs.names.end()) fs.Unlink(list);
            fs.names[list] = number;
            texts.Saved(list);
            line += "ok";
            a.done = true;
          }
        }
        break;
      }
      case ActorKind::kHostile: {
        const std::string& target = a.spec.target;
        if (a.spec.plant == Plant::kHardLink) {
          fs.names[target] = texts.notes;
          ++fs.inodes.at(texts.notes).links;
          line = "links " + target + " to " + kNotesName;
        } else {
          const std::uint64_t number = fs.Create(target, a.spec.plant == Plant::kSymlink ? kNotesName : "");
          fs.inodes.at(number).kind =
              a.spec.plant == Plant::kSymlink ? dos::FileKind::kLink : dos::FileKind::kDirectory;
          line = a.spec.plant == Plant::kSymlink ? "puts a symbolic link to " + kNotesName + " under " + target
                                                 : "makes a directory " + target;
        }
        texts.planted[target] = fs.names.at(target);
        a.done = true;
        break;
      }
      case ActorKind::kRun:
        break;
    }
    return line;
  }

  std::string Step(const Choice& choice) {
    Actor& a = actors[static_cast<std::size_t>(choice.actor)];
    std::string who = a.spec.label + (a.rerun ? "'" : "");
    if (choice.crash) {
      Stop(a);
      fs.EndActor(choice.actor);
      a.done = a.crashed = true;
      crashed = true;
      Actor again{a.spec};
      again.rerun = true;
      actors.push_back(again);
      StartRun(static_cast<int>(actors.size() - 1));
      return who + "  crashes (its handles close); it runs again";
    }
    const std::string line = a.spec.kind == ActorKind::kRun ? StepRun(choice.actor) : StepScripted(choice.actor);
    return who + "  " + line;
  }

  std::uint64_t StateKey() const {
    std::uint64_t h = fs.Hash();
    for (const Actor& a : actors) {
      Mix(h, a.history);
      Mix(h, static_cast<std::uint64_t>(a.step * 16 + a.tries * 2 + (a.done ? 1 : 0)));
      Mix(h, static_cast<std::uint64_t>(a.exitStatus + 1));
    }
    Mix(h, static_cast<std::uint64_t>(current + 1));
    Mix(h, texts.Hash());
    return h;
  }

  std::vector<RunEnd> Ends() const {
    std::vector<RunEnd> ends;
    for (const Actor& a : actors) {
      if (a.spec.kind != ActorKind::kRun) continue;
      ends.push_back(RunEnd{a.spec.label + (a.rerun ? "'" : ""), a.rerun, a.crashed, a.died, a.exitStatus, a.output});
    }
    return ends;
  }
};

struct Visit {
  int budget = 0;
  int depth = 0;
};

Execution Execute(const Scenario& scenario, const ExploreOptions& options, const std::vector<Choice>& prefix,
                  std::unordered_map<std::uint64_t, Visit>* visited, std::mt19937_64* random, std::size_t maxSteps) {
  const Mutation mutation = options.mutation;
  const int preemptions = options.preemptions;
  Execution e;
  // A known fault is noted where it is first met, and the schedule goes on.
  auto known = [&](std::string& violation) {
    for (const std::string& fault : options.knownFaults) {
      if (violation.empty() || violation.rfind(fault, 0) != 0) continue;
      e.known.try_emplace(fault, e.steps.size());
      violation.clear();
    }
  };
  World w(scenario, mutation);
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
    if (maxSteps != 0 && k + 1 >= maxSteps) {
      e.pruned = true;
      return e;
    }
    const bool currentEnabled = w.current >= 0 && w.Enabled(w.current);
    auto cost = [&](const Choice& c) { return c.crash || (currentEnabled && c.actor != w.current) ? 1 : 0; };
    std::vector<Choice> choices;
    for (int i : enabled) choices.push_back(Choice{i, false});
    if (!w.crashed) {
      for (int i : enabled) {
        const Actor& a = w.actors[static_cast<std::size_t>(i)];
        if (a.spec.kind == ActorKind::kRun && a.spec.crashes && !a.rerun) choices.push_back(Choice{i, true});
      }
    }
    Choice chosen{currentEnabled ? w.current : enabled.front(), false};
    if (k < prefix.size()) {
      chosen = prefix[k];
    } else if (random != nullptr) {
      std::uniform_int_distribution<int> percent(0, 99);
      if (percent(*random) < 15) {
        chosen = choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(*random)];
      }
    }
    StepRecord record;
    record.choice = chosen;
    budget -= cost(chosen);
    record.budgetLeft = budget;
    if (k >= prefix.size() && random == nullptr) {
      const std::uint64_t key = w.StateKey();
      auto seen = visited->find(key);
      if (seen != visited->end() && seen->second.budget >= budget + cost(chosen) &&
          seen->second.depth <= static_cast<int>(k)) {
        e.pruned = true;
        return e;
      }
      (*visited)[key] = Visit{budget + cost(chosen), static_cast<int>(k)};
      for (const Choice& c : choices) {
        if (c == chosen) continue;
        const int c0 = cost(c);
        if (c0 <= budget + cost(chosen)) record.alternatives.emplace_back(c, c0);
      }
    } else if (random != nullptr) {
      (*visited)[w.StateKey()];
    }
    record.line = w.Step(chosen);
    w.current = chosen.crash ? -1 : chosen.actor;
    e.steps.push_back(std::move(record));
    e.violation = CheckStep(w.scenario, w.fs, w.texts);
    known(e.violation);
    if (e.violation.empty()) e.violation = w.falseMessage;
    if (e.violation.empty()) {
      for (const RunEnd& end : w.Ends()) {
        if (end.died) e.violation = "run " + end.label + " died without an exit status";
      }
    }
    if (!e.violation.empty()) return e;
  }
  e.violation = CheckEnd(w.scenario, w.fs, w.texts, w.Ends());
  known(e.violation);
  if (e.violation.empty()) {
    for (const Actor& a : w.actors) {
      if (!a.done) e.violation = a.spec.label + " never ends: it waits for something that never comes";
    }
  }
  return e;
}

}  // namespace

ExploreResult Explore(const Scenario& scenario, const ExploreOptions& options) {
  ExploreResult result;
  std::unordered_map<std::uint64_t, Visit> visited;
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  auto note = [&](Execution&& e) {
    ++result.schedules;
    for (const auto& [fault, at] : e.known) {
      ++result.known[fault];
      Execution& example = result.knownExamples[fault];
      if (example.steps.empty() || at < example.steps.size()) {
        example.steps.assign(e.steps.begin(), e.steps.begin() + static_cast<std::ptrdiff_t>(at));
        example.violation = fault;
      }
    }
    if (e.violation.empty()) return;
    ++result.violations;
    if (result.shortest.steps.empty() || e.steps.size() < result.shortest.steps.size()) result.shortest = std::move(e);
  };
  if (options.randomSchedules > 0) {
    std::mt19937_64 random(options.seed);
    for (std::uint64_t i = 0; i < options.randomSchedules && result.violations == 0; ++i) {
      note(Execute(scenario, options, {}, &visited, &random, 0));
    }
    result.states = visited.size();
    return result;
  }
  double firstViolation = -1;
  std::vector<std::vector<Choice>> work{{}};
  while (!work.empty()) {
    if (firstViolation >= 0 && seconds() - firstViolation > options.shrinkSeconds) break;
    std::vector<Choice> prefix = std::move(work.back());
    work.pop_back();
    const std::size_t bound = result.shortest.steps.empty() ? 0 : result.shortest.steps.size();
    Execution e = Execute(scenario, options, prefix, &visited, nullptr, bound);
    std::vector<Choice> taken;
    for (const StepRecord& s : e.steps) taken.push_back(s.choice);
    for (std::size_t k = prefix.size(); k < e.steps.size(); ++k) {
      if (bound != 0 && k + 1 >= bound) break;
      for (const auto& [alternative, price] : e.steps[k].alternatives) {
        std::vector<Choice> next(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(k));
        next.push_back(alternative);
        work.push_back(std::move(next));
      }
    }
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
