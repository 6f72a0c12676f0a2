// Lists that belong to another user than the one who runs listhop, with
// protected hard links on (the kernel then refuses to link a file the
// runner does not own): the list's name must never be empty, and a list
// whose owner cannot be kept loses its set-id bits and says so.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/real_conditions.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;

RunOptions As(const OtherUser& user) { return {.uid = user.uid, .gid = user.gid}; }

#define SKIP_UNLESS_READY(setting) \
  if (!(setting).skip.empty()) GTEST_SKIP() << (setting).skip

// User A runs listhop again and again over user B's list, in a sticky
// world-writable directory that A owns and in a plain one that A may write
// to through its group, while a reader opens the list by name all along.
TEST(RealUsersTest, AnotherUsersListIsNeverMissingUnderItsName) {
  ProtectedHardlinks protect;
  SKIP_UNLESS_READY(protect);
  OtherUser a, b;
  SKIP_UNLESS_READY(a);
  SKIP_UNLESS_READY(b);
  struct Case {
    const char* directory;
    mode_t mode;
    bool ownedByRunner;  // else root's, with the runner's group
  } cases[] = {{"sticky, world-writable", 01777, true}, {"writable by the runner's group", 0775, false}};
  const int runs = Repetitions(100, 500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    ScratchDir scratch;
    ListDir lists(scratch.path / "lists", {"b.lst"}, 3000);
    ASSERT_EQ(chown(lists.path.c_str(), c.ownedByRunner ? a.uid : 0, a.gid), 0);
    ASSERT_EQ(chmod(lists.path.c_str(), c.mode), 0);
    const fs::path list = lists.File(0);
    std::map<std::string, std::string> rewritten;  // list -> what a run makes of it
    int failed = 0;
    Reader reader(list);
    for (int i = 0; i < runs; ++i) {
      // Given back to B before each run: the run makes the new list A's.
      ASSERT_EQ(chown(list.c_str(), b.uid, b.gid), 0);
      ASSERT_EQ(chmod(list.c_str(), 0644), 0);
      const std::string before = ReadFile(list);
      if (rewritten.count(before) == 0) rewritten[before] = Reformatted(before);
      RunResult r = RunListhop({list.string()}, As(a));
      if (r.exitCode != 0) ++failed;
      EXPECT_EQ(r.exitCode, 0) << "run " << i << "\n" << r.out << r.err;
      EXPECT_TRUE(ReadFile(list) == rewritten[before]) << "run " << i;
    }
    ReaderCounts seen = Stop(reader);
    std::printf("%s: %d runs by another user, %d failed; %ld opens of the list, %ld found no file\n", c.directory, runs,
                failed, seen.opens, seen.missing);
    EXPECT_GT(seen.opens, 0);
    EXPECT_EQ(seen.missing, 0);
    EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});
  }
}

// The owner's or group's name, or the number where it has none.
std::string UserName(uid_t uid) {
  passwd* p = getpwuid(uid);
  return p != nullptr ? p->pw_name : std::to_string(uid);
}
std::string GroupName(gid_t gid) {
  group* g = getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

// User A rewrites a list of user B and group root, which A can read but
// not give back to B: the new list is A's, without set-id bits, and a line
// on stderr names the list, whose it was and whose it is now.
TEST(RealUsersTest, AListWhoseOwnerCannotBeKeptSaysWhoseItIsNow) {
  ProtectedHardlinks protect;
  SKIP_UNLESS_READY(protect);
  OtherUser a, b;
  SKIP_UNLESS_READY(a);
  SKIP_UNLESS_READY(b);
  struct Case {
    const char* what;
    mode_t mode;
    mode_t newMode;
  } cases[] = {{"mode 6775", 06775, 0775}, {"mode 644", 0644, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    ListDir lists(scratch.path / "lists", {"b.lst"}, 3000);
    GiveTo(lists.path, a.uid, a.gid);
    const fs::path list = lists.File(0);
    // chown clears the set-id bits, so the mode comes after it.
    ASSERT_EQ(chown(list.c_str(), b.uid, 0), 0);
    ASSERT_EQ(chmod(list.c_str(), c.mode), 0);

    RunResult r = RunListhop({list.string()}, As(a));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(ReadFile(list) == Reformatted(lists.oldList[0])) << "not rewritten";
    struct stat st {};
    ASSERT_EQ(stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, a.uid);
    EXPECT_EQ(st.st_gid, a.gid);
    EXPECT_EQ(st.st_mode & 07777, c.newMode);

    std::string said;
    for (std::size_t start = 0, end; start < r.err.size(); start = end + 1) {
      end = r.err.find('\n', start);
      if (end == std::string::npos) end = r.err.size();
      std::string line = r.err.substr(start, end - start);
      if (line.find(list.string()) != std::string::npos && line.find("now belongs to") != std::string::npos)
        said = line;
    }
    if (said.empty()) {
      ADD_FAILURE() << "no line with the path and \"now belongs to\" in: " << r.err;
      continue;
    }
    for (const std::string& who : {UserName(b.uid), GroupName(0), UserName(a.uid), GroupName(a.gid)}) {
      EXPECT_NE(said.find(who), std::string::npos) << who << " in: " << said;
    }
  }
}

// In a sticky directory, user A may read (or even write) root's list but
// not rename over it: the run finds that out before it makes anything, and
// stops with 7 saying why. The list stays root's and as it was, no line says
// that it now belongs to A, nothing is left behind, and root's rerun
// completes.
TEST(RealUsersTest, AListThatCannotBeReplacedIsNotSaidToChangeOwner) {
  ProtectedHardlinks protect;
  SKIP_UNLESS_READY(protect);
  OtherUser a;
  SKIP_UNLESS_READY(a);
  for (mode_t mode : {0644, 0666}) {
    SCOPED_TRACE(std::to_string(mode));
    ScratchDir scratch;
    ListDir lists(scratch.path / "lists", {"znode3-asm.lst"}, 3000);
    ASSERT_EQ(chmod(lists.path.c_str(), 01777), 0);
    const fs::path list = lists.File(0);
    ASSERT_EQ(chmod(list.c_str(), mode), 0);

    RunResult r = RunListhop({list.string()}, As(a));
    EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
    EXPECT_EQ(r.err, "listhop: " + list.string() +
                         " cannot be replaced by this user: it belongs to root and the "
                         "directory " +
                         lists.path.string() + "/ is sticky and belongs to root (" + std::strerror(EPERM) +
                         "); nothing is changed\n");
    EXPECT_EQ(ReadFile(list), lists.oldList[0]);
    struct stat st {};
    ASSERT_EQ(stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});

    RunResult rerun = RunListhop({list.string()});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    EXPECT_EQ(ReadFile(list), Reformatted(lists.oldList[0]));
  }
}

}  // namespace
}  // namespace listhop::testing
