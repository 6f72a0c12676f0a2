// Ctrl-C, a time-out's SIGTERM and a hang-up, sent at random moments into
// runs over a dozen lists: a run ends by the signal (or had finished), no
// list is lost or damaged, no work file is left, and a rerun completes.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/real_conditions.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kSeed = 20261222;

TEST(RealSignalsTest, ASignalAnywhereLosesNoListAndLeavesNoWorkFile) {
  ScratchDir scratch;
  // A few lists of several hundred KiB, so that the run takes some
  // milliseconds, among small ones.
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("list" + std::to_string(10 + i) + ".lst");
  ListDir lists(scratch.path / "lists", names, 2000, 300);
  std::vector<std::string> newList, newOfNew;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i % 4 == 1) WriteFile(lists.File(i), lists.oldList[i] = SampleList(300 + static_cast<unsigned>(i), 400000));
    newList.push_back(Reformatted(lists.oldList[i]));
    newOfNew.push_back(Reformatted(newList[i]));
  }
  auto lay = [&] {
    for (const auto& entry : fs::directory_iterator(lists.path)) fs::remove(entry.path());
    for (std::size_t i = 0; i < names.size(); ++i) WriteFile(lists.File(i), lists.oldList[i]);
  };

  // How long a whole run takes, so that the signals fall all over it.
  lay();
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunListhop({lists.path.string()}).exitCode, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  const int trials = Repetitions(30, 300);
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<long> moment(0, whole.count() * 6 / 5);
  int ended = 0, finished = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const int sig = signals[trial % 3];
    const long at = moment(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + strsignal(sig) + " after " + std::to_string(at) + " us");
    lay();
    RunningListhop run = StartListhop({lists.path.string()});
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    kill(run.pid, sig);
    RunResult r = WaitForListhop(run);
    EXPECT_TRUE(r.signal == sig || r.exitCode == 0) << "exit " << r.exitCode << ", signal " << r.signal << "\n"
                                                    << r.out << r.err;
    (r.signal == sig ? ended : finished) += 1;

    std::vector<const std::string*> afterRerun;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string now = fs::exists(lists.File(i)) ? ReadFile(lists.File(i)) : "\x01missing";
      EXPECT_TRUE(now == lists.oldList[i] || now == newList[i]) << names[i];
      afterRerun.push_back(now == newList[i] ? &newOfNew[i] : &newList[i]);
    }
    EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});

    RunResult rerun = RunListhop({lists.path.string()});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(ReadFile(lists.File(i)) == *afterRerun[i]) << names[i] << " after the rerun";
    }
  }
  std::printf("seed %u, a whole run %ld us: %d runs ended by the signal, %d had finished\n", kSeed,
              static_cast<long>(whole.count()), ended, finished);
  EXPECT_GT(ended, 0);
}

// A signal at a chosen moment: the run is held there by the fault library
// while the signal is sent. After ", done!" the transcript says that the
// list was left as it was, on a line of its own; at the total line the run
// ends by the signal, which is not lost; a signal that was ignored when
// listhop started stays ignored.
TEST(RealSignalsTest, ASignalAtAChosenMomentEndsTheRunAsItSays) {
  enum class Ends { kBySignal, kNormally };
  struct Case {
    const char* moment;
    const char* call;
    const char* path;
    int fd;
    int nth;
    int sig;
    bool ignored;
    Ends ends;
    bool replaced;
  } cases[] = {
      {"after the pass", "fsync", "*/lsthptmp.dst", -1, 1, SIGTERM, false, Ends::kBySignal, false},
      // Console writes: found line, "Wrapping", ", done!", the total.
      {"at the total line", "write", nullptr, 1, 4, SIGINT, false, Ends::kBySignal, true},
      {"an ignored hang-up (nohup)", "fsync", "*/lsthptmp.dst", -1, 1, SIGHUP, true, Ends::kNormally, true},
      {"an ignored Ctrl-C (trap '' INT)", "fsync", "*/lsthptmp.dst", -1, 1, SIGINT, true, Ends::kNormally, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    ScratchDir scratch, aside;
    ListDir lists(scratch.path / "lists", {"radio.lst"}, 3000);
    const fs::path go = aside.path / "go", log = aside.path / "calls";
    RunOptions options{.env = {{"LISTHOP_FAULT_CALL", c.call},
                               {"LISTHOP_FAULT_NTH", std::to_string(c.nth)},
                               {"LISTHOP_FAULT_WAIT_FOR", go.string()},
                               {"LISTHOP_FAULT_LOG", log.string()}},
                       .preload = LISTHOP_FAULT_LIBRARY};
    if (c.path != nullptr) options.env["LISTHOP_FAULT_PATH"] = c.path;
    if (c.fd >= 0) options.env["LISTHOP_FAULT_FD"] = std::to_string(c.fd);
    // The run inherits the disposition, as from nohup or a shell's trap.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    if (c.ignored) sigaction(c.sig, &ignore, &before);
    RunningListhop run = StartListhop({lists.path.string()}, options);
    if (c.ignored) sigaction(c.sig, &before, nullptr);
    bool held = false;
    for (int i = 0; i < 1000 && !held; ++i) {
      held = ReadFile(log).find("-> wait") != std::string::npos;
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (held) kill(run.pid, c.sig);
    WriteFile(go, "");
    RunResult r = WaitForListhop(run);
    ASSERT_TRUE(held);

    const std::string list = (lists.path / "radio.lst").string();
    if (c.ends == Ends::kBySignal) {
      EXPECT_EQ(r.signal, c.sig) << "exit " << r.exitCode << "\n" << r.out << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    if (!c.replaced) {
      EXPECT_EQ(r.out, "Listhop found 1 file(s) to process.\nWrapping " + list + ", done!\nStopped by " +
                           std::string("SIG") + sigabbrev_np(c.sig) + ": " + list + " left as it was.\n");
    }
    EXPECT_EQ(ReadFile(lists.File(0)), c.replaced ? Reformatted(lists.oldList[0]) : lists.oldList[0]);
    EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace listhop::testing
