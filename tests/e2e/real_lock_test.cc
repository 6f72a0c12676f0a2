// Runs that cannot lock their directory. The lock cannot be made to fail
// for real on a local file system, so the fault library fails every flock
// with ENOLCK, as some network file systems do. Three runs at once on ten
// lists, again and again: a run may stop, but no list ever holds another
// list's text, and each run says it could not lock the directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/real_conditions.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;

TEST(RealLockTest, UnlockedConcurrentRunsNeverMixLists) {
  constexpr int kRuns = 3;
  const int trials = Repetitions(20, 100);
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("l" + std::to_string(i) + ".lst");
  // Each list is its old text or that text rewritten 1 to kRuns times; the
  // first line of each names its own conference, so a mix-up shows.
  std::vector<std::vector<std::string>> versions;
  {
    ScratchDir scratch;
    ListDir lists(scratch.path / "lists", names, 3000, 500);
    for (const std::string& old : lists.oldList) {
      versions.push_back({old});
      for (int k = 0; k < kRuns; ++k) versions.back().push_back(Reformatted(versions.back().back()));
    }
  }
  const RunOptions noLock = {.env = {{"LISTHOP_FAULT_CALL", "flock"},
                                     {"LISTHOP_FAULT_NTH", "1"},
                                     {"LISTHOP_FAULT_TIMES", "0"},
                                     {"LISTHOP_FAULT_ERRNO", "ENOLCK"}},
                             .preload = LISTHOP_FAULT_LIBRARY};
  int mixed = 0, stopped = 0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ScratchDir scratch;
    ListDir lists(scratch.path / "lists", names, 3000, 500);
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
      threads.emplace_back([&, i] { results[i] = RunListhop({lists.path.string()}, noLock); });
    }
    for (std::thread& t : threads) t.join();
    for (const RunResult& r : results) {
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 7) << r.exitCode << "\n" << r.out << r.err;
      if (r.exitCode == 7) ++stopped;
      EXPECT_NE(r.err.find(lists.path.string()), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("lock"), std::string::npos) << r.err;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string now = ReadFile(lists.File(i));
      bool known = false;
      for (const std::string& v : versions[i]) known = known || now == v;
      if (!known) ++mixed;
      EXPECT_TRUE(known) << names[i] << " starts with: " << now.substr(0, now.find('\r'));
    }
  }
  std::printf("%d trials of %d unlocked runs: %d lists mixed up, %d runs stopped with 7\n", trials, kRuns, mixed,
              stopped);
}

// Without the lock a work file under its name may be another run's: it is
// left in place and the run stops before any list, where a locked run takes
// it for stale and goes on.
TEST(RealLockTest, AWorkFileInAnUnlockedDirectoryIsLeftAlone) {
  ScratchDir scratch;
  ListDir lists(scratch.path / "lists", {"a.lst"}, 3000);
  const fs::path work = lists.path / "lsthptmp.dst";
  WriteFile(work, "another run's work\r\n");
  RunResult r = RunListhop({lists.path.string()}, {.env = {{"LISTHOP_FAULT_CALL", "flock"},
                                                           {"LISTHOP_FAULT_NTH", "1"},
                                                           {"LISTHOP_FAULT_TIMES", "0"},
                                                           {"LISTHOP_FAULT_ERRNO", "ENOLCK"},
                                                           {"LISTHOP_WITHOUT_LOCK", "yes"}},
                                                   .preload = LISTHOP_FAULT_LIBRARY});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_NE(r.err.find("listhop: the work file " + work.string() + " is in the way: another run may be rewriting"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(work), "another run's work\r\n");
  EXPECT_EQ(ReadFile(lists.File(0)), lists.oldList[0]);

  r = RunListhop({lists.path.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(ReadFile(lists.File(0)), Reformatted(lists.oldList[0]));
}

// Any user who may read a directory can flock it. A program that is no run
// of listhop holds the lock (flock(1), as a user's `flock DIR sleep 600`):
// the run names it by its process, waits no longer than LISTHOP_LOCK_WAIT
// seconds, then stops with 7 and changes nothing. Once it lets go, a run
// goes through.
TEST(RealLockTest, AForeignHolderOfTheLockIsNamedAndWaitedForAWhile) {
  if (!kLinuxExtensions) GTEST_SKIP() << "names the holder from /proc/locks, which only Linux has";
  if (Shell("command -v flock").exitCode != 0) GTEST_SKIP() << "no flock(1) here (util-linux)";
  ScratchDir scratch;
  ListDir lists(scratch.path / "lists", {"a.lst"}, 3000);
  // flock -o: the lock stays with flock itself, not with the sleep it runs.
  const pid_t holder = fork();
  if (holder == 0) {
    setpgid(0, 0);
    execlp("flock", "flock", "-o", lists.path.c_str(), "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(holder, 0);
  setpgid(holder, holder);
  bool held = false;
  for (int i = 0; i < 500 && !held; ++i) {
    const int fd = open(lists.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  RunResult r = RunListhop({lists.path.string()}, {.env = {{"LISTHOP_LOCK_WAIT", "1"}}});
  kill(-holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(held);
  const std::string named =
      "listhop: process " + std::to_string(holder) + " (flock) holds the lock of " + lists.path.string() + "/";
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
  EXPECT_EQ(r.err, named + "; waiting for it to end, at most 1 second\n" + named +
                       " still after 1 second; no list is changed, run listhop again later\n");
  EXPECT_EQ(ReadFile(lists.File(0)), lists.oldList[0]);
  EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});

  r = RunListhop({lists.path.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(lists.File(0)), Reformatted(lists.oldList[0]));
}

}  // namespace
}  // namespace listhop::testing
