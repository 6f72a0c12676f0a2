// A board that is up while its lists are rewritten: real writer processes
// append upload lines to a list, and no line they appended may be lost.
// Run as root and as the owner of the lists and their directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/real_conditions.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;

const std::string kFailed = "Error opening, closing, or renaming a file.  Original may be renamed!";

struct Runner {
  const char* who;
  bool asOwner;
};
const Runner kRunners[] = {{"root", false}, {"the lists' owner", true}};

// Three lists, b.lst the one the board writes to, owned by `owner` when
// given; and the options that run listhop as that owner.
struct Board {
  Board(const OtherUser* owner) : lists(scratch.path / "lists", {"a.lst", "b.lst", "c.lst"}, 3000) {
    if (owner == nullptr) return;
    GiveTo(lists.path, owner->uid, owner->gid);
    run.uid = owner->uid;
    run.gid = owner->gid;
  }
  ScratchDir scratch;
  ListDir lists;
  RunOptions run;
};

// A writer holds b.lst open for appending when its turn comes, and appends
// after the run: the list is not replaced, so the line lands in the list
// that the name holds. The run goes on with the lists after it, says which
// one waits for the next run, and ends with 7.
TEST(RealWritersTest, AListHeldOpenForWritingIsLeftToTheBoard) {
  if (!kLinuxExtensions) GTEST_SKIP() << "needs Linux read leases, which the portable POSIX build does without";
  for (const Runner& runner : kRunners) {
    SCOPED_TRACE(runner.who);
    std::unique_ptr<OtherUser> owner = runner.asOwner ? std::make_unique<OtherUser>() : nullptr;
    if (owner != nullptr && !owner->skip.empty()) GTEST_SKIP() << owner->skip;
    Board board(owner.get());
    const ListDir& lists = board.lists;
    Writer writer(WriterKind::kHolding, lists.File(1), -1);
    RunResult r = RunListhop({lists.path.string()}, board.run);
    Append(writer);
    EXPECT_EQ(Stop(writer), 1);

    EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
    const std::string b = lists.File(1).string();
    EXPECT_EQ(r.out, "Listhop found 3 file(s) to process.\nWrapping " + lists.File(0).string() + ", done!\nWrapping " +
                         b + ", in use: left as it is.\nWrapping " + lists.File(2).string() +
                         ", done!\nListhopped 2 file(s).\n" + ErrorReport(kFailed));
    EXPECT_EQ(r.err, "listhop: " + b +
                         " is in use: another program opened it for writing; it is left as it is, run listhop again "
                         "later\nlisthop: in use, left for the next run: " +
                         b + "\n");
    EXPECT_TRUE(ReadFile(lists.File(0)) == Reformatted(lists.oldList[0])) << "a.lst not rewritten";
    EXPECT_TRUE(ReadFile(lists.File(1)) == lists.oldList[1] + AppendedLine(0) + "\r\n")
        << "b.lst " << (MissingAppends(lists.File(1), 1).empty() ? "was rewritten" : "lost the appended line");
    EXPECT_TRUE(ReadFile(lists.File(2)) == Reformatted(lists.oldList[2])) << "c.lst not rewritten";
    EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});
  }
}

// A writer opens b.lst, appends one line and closes it every millisecond
// while listhop runs over the directory again and again: every line it
// appended is in the list at the end, whichever moment of a swap it hit.
TEST(RealWritersTest, NoAppendIsLostDuringRepeatedRuns) {
  if (!kLinuxExtensions) GTEST_SKIP() << "needs Linux read leases, which the portable POSIX build does without";
  const int runs = Repetitions(100, 500);
  for (const Runner& runner : kRunners) {
    SCOPED_TRACE(runner.who);
    std::unique_ptr<OtherUser> owner = runner.asOwner ? std::make_unique<OtherUser>() : nullptr;
    if (owner != nullptr && !owner->skip.empty()) GTEST_SKIP() << owner->skip;
    Board board(owner.get());
    const ListDir& lists = board.lists;
    Writer writer(WriterKind::kOpenAppendClose, lists.File(1), 1);
    int done = 0, inUse = 0;
    for (int i = 0; i < runs; ++i) {
      RunResult r = RunListhop({lists.path.string()}, board.run);
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 7) << "run " << i << ": " << r.exitCode << "\n" << r.out << r.err;
      (r.exitCode == 0 ? done : inUse) += 1;
    }
    const long appended = Stop(writer);
    std::printf("%s: %d runs, %d completed, %d stopped with 7, %ld lines appended\n", runner.who, runs, done, inUse,
                appended);
    ASSERT_GT(appended, 0);
    std::vector<long> missing = MissingAppends(lists.File(1), appended);
    EXPECT_EQ(missing.size(), 0u) << "of " << appended << " appended, lost " << missing.size() << ", the first "
                                  << (missing.empty() ? std::string() : AppendedLine(missing.front()));
    EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});
  }
}

// A saver that keeps saving a new version of the list by rename, as an
// editor or rsync does, while runs go on one after the other. Before each
// save it looks that its last version, or a rewrite of it, still stands
// under the list's name: a version lost so shows there. After each run no
// work file may be left. Where names are exchanged no version may be lost;
// elsewhere (exFAT through FUSE) the window between the run's last look and
// its rename remains, and the figure is printed.
TEST(RealSaverTest, NoSavedVersionIsLostWhileRunsGoOn) {
  struct Case {
    const char* where;
    bool mounted;  // on FUSE exFAT, else in the temporary directory
  } cases[] = {{"the temporary directory", false}, {"exFAT through FUSE", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::unique_ptr<Mount> mount;
    ScratchDir scratch;
    fs::path dir = scratch.path;
    if (c.mounted) {
      mount = std::make_unique<Mount>(FileSystem::kFuseExfat);
      if (!mount->skip.empty()) {
        std::printf("%s: skipped, %s\n", c.where, mount->skip.c_str());
        continue;
      }
      dir = mount->root;
    }
    const fs::path list = dir / "a.lst", stop = scratch.path / "stop", losses = scratch.path / "losses";
    const std::string base = SampleList(81, 20000);
    auto version = [&](long n) {
      char header[80];
      std::snprintf(header, sizeof header, "SAVE%06ld.ZIP      4242  12-25-26  Saved by rename\r\n", n);
      return base + header;
    };
    WriteFile(list, version(0));
    const pid_t saver = fork();
    if (saver == 0) {
      std::minstd_rand random(static_cast<unsigned>(getpid()));
      long lost = 0;
      for (long n = 1; !fs::exists(stop); ++n) {
        char marker[32];
        std::snprintf(marker, sizeof marker, "SAVE%06ld.ZIP", n - 1);
        // An exchange shows the run's older text under the name until the
        // run trades the names back: a version is lost when it is still
        // missing a moment later.
        if (ReadFile(list).find(marker) == std::string::npos) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          if (ReadFile(list).find(marker) == std::string::npos) ++lost;
        }
        WriteFile(dir / "a.new", version(n));
        std::error_code failed;
        fs::rename(dir / "a.new", list, failed);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      }
      std::ofstream(losses) << lost;
      _exit(0);
    }
    ASSERT_GT(saver, 0);
    const int runs = Repetitions(150, 2000);
    int failed = 0, workFilesLeft = 0;
    for (int i = 0; i < runs; ++i) {
      RunResult r = RunListhop({list.string(), "31:1"});
      if (r.exitCode != 0) ++failed;
      if (fs::exists(dir / "lsthptmp.dst")) ++workFilesLeft;
      if (fs::exists(dir / "lsthptmp.tmp")) {
        ++workFilesLeft;
        ADD_FAILURE() << "lsthptmp.tmp left by run " << i << ": " << r.err;
        fs::remove(dir / "lsthptmp.tmp");
      }
      fs::remove(dir / "lsthptmp.dst");
    }
    WriteFile(stop, "");
    int status = 0;
    waitpid(saver, &status, 0);
    const long lost = std::stol(ReadFile(losses));
    std::printf("%s: %d runs beside a saver, %d stopped with 7, %ld saved versions lost, %d work files left\n", c.where,
                runs, failed, lost, workFilesLeft);
    EXPECT_EQ(workFilesLeft, 0);
    if (!c.mounted && kLinuxExtensions) {
      EXPECT_EQ(lost, 0);
    }
  }
}

}  // namespace
}  // namespace listhop::testing
