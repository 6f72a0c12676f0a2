// Runs killed with SIGKILL at every file call of a run, one kill per run:
// after each kill every list is under its own name, old or new, and a rerun
// after removing the work files completes the job.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

constexpr unsigned kSeed = 20261222;

struct Lists {
  std::vector<std::string> names;
  std::vector<std::string> oldList;
  std::vector<std::string> newList;
  // The pass is not idempotent on every list (a wrap after a word that ends
  // in "-" is closed up on the next pass), so a rerun over a new list can
  // change it once more.
  std::vector<std::string> newOfNew;
};

// `count` lists of a few hundred bytes to some 70 KiB, so that some take two
// reads and two writes.
Lists MakeLists(unsigned seed, int count) {
  Lists lists;
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i) {
    lists.names.push_back("list" + std::to_string(i) + ".lst");
    std::size_t size = i % 5 == 0 ? 70000 : 200 + random() % 3000;
    lists.oldList.push_back(SampleList(seed + static_cast<unsigned>(i), size));
    lists.newList.push_back(Reformatted(lists.oldList.back()));
    lists.newOfNew.push_back(Reformatted(lists.newList.back()));
  }
  return lists;
}

void Lay(const Lists& lists, const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
  for (std::size_t i = 0; i < lists.names.size(); ++i) WriteFile(dir / lists.names[i], lists.oldList[i]);
}

struct Figures {
  std::atomic<int> runs{0};
  std::atomic<int> kills{0};
  std::atomic<int> lost{0};           // a list not under its own name, or neither old nor new
  std::atomic<int> halfDone{0};       // kills that left old and new lists side by side
  std::atomic<int> workFilesLeft{0};  // kills that left a work file
  std::atomic<int> rerunsFailed{0};
};

// Kills a run over `lists` in `dir` before call `at`, checks the lists, then
// reruns it to the end. `fault` is added to the environment of the killed run.
void KillAndRecover(const Lists& lists, const fs::path& dir, long at, const Env& fault, Figures& figures) {
  Lay(lists, dir);
  RunOptions options{.env = fault, .preload = LISTHOP_FAULT_LIBRARY};
  options.env["LISTHOP_FAULT_KILL_AT"] = std::to_string(at);
  RunResult r = RunListhop({dir.string()}, options);
  ++figures.runs;
  if (r.signal == SIGKILL) ++figures.kills;
  EXPECT_EQ(r.signal, SIGKILL) << "call " << at << " exit " << r.exitCode << "\n" << r.out << r.err;

  int oldCount = 0, newCount = 0;
  std::vector<const std::string*> expected;  // after the rerun
  for (std::size_t i = 0; i < lists.names.size(); ++i) {
    fs::path path = dir / lists.names[i];
    std::string bytes = fs::is_regular_file(fs::symlink_status(path)) ? ReadFile(path) : std::string("\x01missing");
    expected.push_back(&lists.newList[i]);
    if (bytes == lists.oldList[i]) {
      ++oldCount;
    } else if (bytes == lists.newList[i]) {
      ++newCount;
      expected.back() = &lists.newOfNew[i];
    } else {
      ++figures.lost;
      ADD_FAILURE() << lists.names[i] << " after a kill at call " << at;
    }
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    bool known = name == "lsthptmp.dst" || name == "lsthptmp.tmp" ||
                 std::find(lists.names.begin(), lists.names.end(), name) != lists.names.end();
    EXPECT_TRUE(known) << name << " after a kill at call " << at;
  }
  if (oldCount > 0 && newCount > 0) ++figures.halfDone;
  bool workFiles = fs::exists(dir / "lsthptmp.dst") || fs::exists(dir / "lsthptmp.tmp");
  if (workFiles) ++figures.workFilesLeft;

  // What a sysop does after a crash: remove the work files, and run again.
  fs::remove(dir / "lsthptmp.dst");
  fs::remove(dir / "lsthptmp.tmp");
  RunResult rerun = RunListhop({dir.string()});
  ++figures.runs;
  if (rerun.exitCode != 0) ++figures.rerunsFailed;
  EXPECT_EQ(rerun.exitCode, 0) << "rerun after a kill at call " << at << "\n" << rerun.out;
  for (std::size_t i = 0; i < lists.names.size(); ++i) {
    EXPECT_TRUE(ReadFile(dir / lists.names[i]) == *expected[i]) << lists.names[i] << " after a kill at call " << at;
  }
}

// The number of calls the fault library sees in a whole run over `lists`.
long CallsOfARun(const Lists& lists, const Env& fault) {
  ScratchDir dir, logDir;
  Lay(lists, dir.path);
  RunOptions options{.env = fault, .preload = LISTHOP_FAULT_LIBRARY};
  options.env["LISTHOP_FAULT_LOG"] = (logDir.path / "calls").string();
  RunResult r = RunListhop({dir.path.string()}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return static_cast<long>(ReadLines(logDir.path / "calls").size());
}

// Kills at each of the calls 1 to `calls`, shared out among a few threads,
// each with a directory of its own.
void KillAtEveryCall(const Lists& lists, long calls, const Env& fault, Figures& figures) {
  std::vector<long> points;
  for (long at = 1; at <= calls; ++at) points.push_back(at);
  std::shuffle(points.begin(), points.end(), std::mt19937(kSeed));
  const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      ScratchDir dir;
      for (std::size_t i = next++; i < points.size(); i = next++) {
        KillAndRecover(lists, dir.path, points[i], fault, figures);
      }
    });
  }
  for (std::thread& w : workers) w.join();
}

void Report(const char* name, long calls, const Figures& figures) {
  std::printf(
      "%s: seed %u, %ld calls in a whole run, %d runs, %d kills, %d lists lost, %d kills with old and new "
      "lists side by side, %d with work files left, %d reruns failed\n",
      name, kSeed, calls, figures.runs.load(), figures.kills.load(), figures.lost.load(), figures.halfDone.load(),
      figures.workFilesLeft.load(), figures.rerunsFailed.load());
  ::testing::Test::RecordProperty("calls", static_cast<int>(calls));
  ::testing::Test::RecordProperty("kills", figures.kills.load());
  ::testing::Test::RecordProperty("lists_lost", figures.lost.load());
}

TEST(KillTest, NoListIsLostWhereverARunIsKilled) {
  const Lists lists = MakeLists(kSeed, 12);
  const long calls = CallsOfARun(lists, {});
  // Every call of the run, and one kill each: a few hundred runs.
  ASSERT_GT(calls, 12 * 15);
  Figures figures;
  KillAtEveryCall(lists, calls, {}, figures);
  Report("kill test", calls, figures);
  EXPECT_EQ(figures.kills, calls);
  EXPECT_EQ(figures.lost, 0);
  EXPECT_GT(figures.halfDone, 0);
  EXPECT_GT(figures.workFilesLeft, 0);
}

// Where the file system gives no second name the work file is renamed over
// the list in one step: wherever the run is killed, every list is whole
// under its own name.
TEST(KillTest, WithoutHardLinksEveryListStaysUnderItsName) {
  const Lists lists = MakeLists(kSeed + 1, 5);
  const Env noLinks = {{"LISTHOP_FAULT_CALL", "link"},
                       {"LISTHOP_FAULT_NTH", "1"},
                       {"LISTHOP_FAULT_TIMES", "0"},
                       {"LISTHOP_FAULT_ERRNO", "EPERM"}};
  const long calls = CallsOfARun(lists, noLinks);
  Figures figures;
  KillAtEveryCall(lists, calls, noLinks, figures);
  Report("kill test without hard links", calls, figures);
  EXPECT_EQ(figures.kills, calls);
  EXPECT_EQ(figures.lost, 0);
  EXPECT_EQ(figures.rerunsFailed, 0);
}

}  // namespace
}  // namespace listhop::testing
