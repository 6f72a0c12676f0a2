// The path to the lists, walked one component at a time: a symbolic link
// that another user could have put in the way is not followed when root
// (or anyone but its owner) runs listhop, while links that the runner or
// root own, or that lie where only they may write, still lead on. A second
// user, made for the test, plants links and trades her directory for one
// while root runs the README's recipes over the tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/real_conditions.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;

#define SKIP_UNLESS_READY(setting) \
  if (!(setting).skip.empty()) GTEST_SKIP() << (setting).skip

TEST(PathWalkTest, AFileInThePathIsNotADirectory) {
  ScratchDir scratch;
  WriteFile(scratch.path / "plain", "text\r\n");
  RunResult r = RunListhop({(scratch.path / "plain" / "x").string()});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("listhop: " + (scratch.path / "plain").string() + ": not a directory"), std::string::npos)
      << r.err;
}

// Root's tree, with an upload directory of the user; outside it, a list of
// root's that no run over the tree may touch.
struct Tree {
  explicit Tree(const OtherUser& user) {
    fs::permissions(scratch.path, fs::perms(0755));
    outside = scratch.path / "outside";
    upload = scratch.path / "tree" / "up";
    fs::create_directories(outside);
    fs::create_directories(upload / "sub");
    WriteFile(outside / "a.lst", SampleList(3, 2000));
    WriteFile(upload / "sub" / "a.lst", SampleList(4, 2000));
    GiveTo(upload, user.uid, user.gid);
    fs::permissions(upload, fs::perms(0755));
    outsideList = ReadFile(outside / "a.lst");
  }
  // A link of `owner` at `at`, leading to `target`.
  void Link(const fs::path& at, const fs::path& target, uid_t owner) const {
    fs::create_symlink(target, at);
    ASSERT_EQ(lchown(at.c_str(), owner, owner == 0 ? 0 : static_cast<gid_t>(-1)), 0);
  }
  bool OutsideUntouched() const { return ReadFile(outside / "a.lst") == outsideList; }

  ScratchDir scratch;
  fs::path outside, upload;
  std::string outsideList;
};

// Each row: where the link stands and whose it is, the parameter, who runs,
// and whether the run may follow it to the list outside the tree.
TEST(PathWalkTest, ALinkIsFollowedOnlyWhereNoOtherUserCouldHavePutIt) {
  OtherUser user;
  SKIP_UNLESS_READY(user);
  struct Case {
    const char* what;
    bool inUpload;     // in the user's directory, else in root's tree directory
    bool usersLink;    // the user's, else root's
    const char* tail;  // after the link in the parameter
    bool runByUser;
    bool followed;
  } cases[] = {
      {"the user's link named like a list, given by name", true, true, "", false, false},
      {"the user's link named like a list, given as a directory", true, true, "/", false, false},
      {"the user's link inside the path", true, true, "/a.lst", false, false},
      {"root's link in the user's directory", true, false, "/a.lst", false, true},
      {"the user's link where only root may write", false, true, "/a.lst", false, true},
      {"the user's own link, run by her", true, true, "/a.lst", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree(user);
    if (c.runByUser) {
      GiveTo(tree.outside, user.uid, user.gid);
    }
    const fs::path link = (c.inUpload ? tree.upload : tree.upload.parent_path()) / "EVIL.LST";
    tree.Link(link, tree.outside, c.usersLink ? user.uid : 0);
    RunOptions options;
    if (c.runByUser) options = {.uid = user.uid, .gid = user.gid};
    RunResult r = RunListhop({link.string() + c.tail}, options);
    if (c.followed) {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_EQ(ReadFile(tree.outside / "a.lst"), Reformatted(tree.outsideList));
      continue;
    }
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(tree.OutsideUntouched());
    // Named as a list, the link is one; in the path, the walk says why it stops.
    const std::string why = *c.tail == '\0' ? link.string() + " is a symbolic link"
                                            : link.string() + " is a symbolic link of " + user.name +
                                                  " in a directory that users other than the runner and root may write";
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  }
}

// The user trades her directory sub for a link to the directory outside
// the tree, in a loop, while root runs each recipe of the README over the
// tree: no run reaches the list outside, and some runs rewrite hers.
TEST(PathWalkTest, TheReadmeRecipesStayInTheTreeWhileAUserTradesNames) {
  OtherUser user;
  SKIP_UNLESS_READY(user);
  const std::string listhop = ListhopCommand();
  struct Case {
    const char* recipe;
    std::string command;
  } cases[] = {
      {"find -print0 | xargs -0 -I{}",
       "find TREE -type f -iname '*.lst' -print0 | xargs -0 -r -I{} " + listhop + " {} 31:1 >/dev/null 2>&1"},
      {"find -execdir", "find TREE -iname '*.lst' -execdir " + listhop + " {} 31:1 ';' >/dev/null 2>&1"},
  };
  const int runs = Repetitions(40, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipe);
    Tree tree(user);
    tree.Link(tree.upload / "swap", tree.outside, user.uid);
    std::string command = c.command;
    command.replace(command.find("TREE"), 4, "'" + (tree.upload.parent_path()).string() + "'");
    const std::string before = ReadFile(tree.upload / "sub" / "a.lst");
    NameTrader trader(user.uid, user.gid, tree.upload, "sub", "swap");
    int escaped = 0, done = 0;
    for (; done < runs && escaped == 0; ++done) {
      Shell(command);
      if (!tree.OutsideUntouched()) ++escaped;
    }
    const long trades = Stop(trader);
    // Wherever the trades left it, the user's list is one of the two names.
    const fs::path hers = fs::is_symlink(tree.upload / "sub") ? tree.upload / "swap" : tree.upload / "sub";
    const bool rewritten = ReadFile(hers / "a.lst") != before;
    std::printf("%s: %d runs by root while the user traded names %ld times: %d reached outside the tree; her list %s\n",
                c.recipe, done, trades, escaped, rewritten ? "rewritten" : "never rewritten");
    EXPECT_EQ(escaped, 0);
    EXPECT_GT(trades, 0);
    EXPECT_TRUE(rewritten);
  }
}

}  // namespace
}  // namespace listhop::testing
