// A board that is up while its lists are rewritten: real writer processes
// append upload lines to a list, and no line they appended may be lost.
// Run as root and as the owner of the lists and their directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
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

}  // namespace
}  // namespace listhop::testing
