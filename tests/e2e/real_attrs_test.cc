// A list with an access ACL and extended attributes, set with the real
// tools: a rewrite keeps them, as a copy with all attributes would, and
// never gives anyone access they did not have.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/real_conditions.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;

// Everything the tools show of the list's ACL, attributes and mode.
struct Permissions {
  std::string acl;         // getfacl
  std::string attributes;  // getfattr, every namespace the runner sees
  mode_t mode = 0;
  bool operator==(const Permissions&) const = default;
};

Permissions PermissionsOf(const fs::path& list) {
  Permissions p;
  p.acl = Shell("getfacl --absolute-names '" + list.string() + "'").output;
  p.attributes = Shell("getfattr --absolute-names -d -m - '" + list.string() + "'").output;
  struct stat st {};
  if (stat(list.c_str(), &st) == 0) p.mode = st.st_mode & 07777;
  return p;
}

std::ostream& operator<<(std::ostream& out, const Permissions& p) {
  return out << "mode " << std::oct << p.mode << std::dec << "\n" << p.acl << p.attributes;
}

// Why these tests cannot run here, or empty.
std::string WhyNotHere() {
  if (!kLinuxExtensions) return "needs Linux extended attributes, which the portable POSIX build does without";
  if (std::string why = NeedRoot(); !why.empty()) return why;
  for (const char* tool : {"setfacl", "getfacl", "setfattr", "getfattr"}) {
    if (Shell(std::string("command -v ") + tool).exitCode != 0) return std::string("no ") + tool;
  }
  return "";
}

// Gives `list` mode 600, an ACL entry by which `reader` may read it, and
// `attributes` (setfattr arguments). Empty, or why the file system refused.
std::string Protect(const fs::path& list, const std::string& reader, const std::vector<std::string>& attributes) {
  if (chmod(list.c_str(), 0600) != 0) return "chmod failed";
  ShellResult set = Shell("setfacl -m u:" + reader + ":r '" + list.string() + "'");
  if (set.exitCode != 0) return "setfacl refused here: " + set.output;
  for (const std::string& attribute : attributes) {
    ShellResult r = Shell("setfattr " + attribute + " '" + list.string() + "'");
    if (r.exitCode != 0) return "setfattr " + attribute + ": " + r.output;
  }
  return "";
}

// Mode 600 and one named user who may read: run by root, with user.* and
// trusted.* attributes too, and run by the list's owner, who may set the
// ACL and user.* but sees no trusted.* at all.
TEST(RealAttrsTest, TheACLAndAttributesAreKeptExactly) {
  if (std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  OtherUser reader, owner;
  if (!reader.skip.empty()) GTEST_SKIP() << reader.skip;
  if (!owner.skip.empty()) GTEST_SKIP() << owner.skip;
  struct Case {
    const char* runner;
    bool asOwner;
    std::vector<std::string> attributes;  // setfattr arguments
  } cases[] = {
      {"root", false, {"-n user.board -v uploads", "-n trusted.board -v sysop"}},
      {"the list's owner", true, {"-n user.board -v uploads"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runner);
    ScratchDir scratch;
    ListDir lists(scratch.path / "lists", {"a.lst"}, 3000);
    const fs::path list = lists.File(0);
    RunOptions run;
    if (c.asOwner) {
      GiveTo(lists.path, owner.uid, owner.gid);
      run = {.uid = owner.uid, .gid = owner.gid};
    }
    if (std::string why = Protect(list, reader.name, c.attributes); !why.empty()) GTEST_SKIP() << why;
    const Permissions before = PermissionsOf(list);
    ASSERT_NE(before.acl.find("user:" + reader.name + ":r--"), std::string::npos) << before;

    RunResult r = RunListhop({list.string()}, run);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(ReadFile(list) == Reformatted(lists.oldList[0])) << "not rewritten";
    EXPECT_EQ(PermissionsOf(list), before);
    EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});
  }
}

// The same list, where setting one attribute on the new list is refused
// (by the fault library; the attributes are real): another attribute is
// left off with a note and the rest kept, the access list stops the run
// with the list as it was.
TEST(RealAttrsTest, AnAttributeThatCannotBeSetIsLeftOffButAnACLStopsTheRun) {
  if (std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  OtherUser reader;
  if (!reader.skip.empty()) GTEST_SKIP() << reader.skip;
  struct Case {
    const char* refused;
    int exitCode;
    const char* err;
  } cases[] = {
      {"user.board", 0, ": the attribute user.board could not be kept (Operation not permitted); it is dropped\n"},
      {"system.posix_acl_access", 7,
       "listhop: cannot give the work file the access list (system.posix_acl_access) of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    ScratchDir scratch;
    ListDir lists(scratch.path / "lists", {"a.lst"}, 3000);
    const fs::path list = lists.File(0);
    if (std::string why = Protect(list, reader.name, {"-n user.board -v uploads", "-n user.area -v files"});
        !why.empty()) {
      GTEST_SKIP() << why;
    }
    const Permissions before = PermissionsOf(list);

    RunResult r = RunListhop({list.string()}, {.env = {{"LISTHOP_FAULT_CALL", "fsetxattr"},
                                                       {"LISTHOP_FAULT_PATH", c.refused},
                                                       {"LISTHOP_FAULT_NTH", "1"},
                                                       {"LISTHOP_FAULT_ERRNO", "EPERM"}},
                                               .preload = LISTHOP_FAULT_LIBRARY});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});
    const Permissions after = PermissionsOf(list);
    if (c.exitCode == 0) {
      EXPECT_TRUE(ReadFile(list) == Reformatted(lists.oldList[0])) << "not rewritten";
      EXPECT_EQ(after.acl, before.acl);
      EXPECT_EQ(after.mode, before.mode);
      EXPECT_EQ(after.attributes.find("user.board"), std::string::npos) << after;
      EXPECT_NE(after.attributes.find("user.area=\"files\""), std::string::npos) << after;
    } else {
      EXPECT_TRUE(ReadFile(list) == lists.oldList[0]) << "the list changed";
      EXPECT_EQ(after, before);
    }
  }
}

// A directory whose default ACL lets a named user read and write: the work
// file inherits that ACL, but the rewritten list has exactly the old list's
// ACL, or none when it had none, whatever its mode. A file capability,
// which describes the old content, is dropped with a line that says so.
TEST(RealAttrsTest, ADirectorysDefaultACLAndACapabilityAreNotCarriedOver) {
  if (std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  OtherUser other;
  if (!other.skip.empty()) GTEST_SKIP() << other.skip;
  ScratchDir scratch;
  ListDir lists(scratch.path / "lists", {"dir1.lst"}, 3000);
  ShellResult inherit = Shell("setfacl -d -m u:" + other.name + ":rw '" + lists.path.string() + "'");
  if (inherit.exitCode != 0) GTEST_SKIP() << "setfacl -d refused here: " << inherit.output;
  const fs::path list = lists.File(0);
  for (mode_t mode : {0640, 0660, 0664, 0440}) {
    SCOPED_TRACE(std::to_string(mode));
    // Made without the default ACL, as an upload from before it was set.
    fs::remove(list);
    WriteFile(scratch.path / "plain", lists.oldList[0]);
    fs::rename(scratch.path / "plain", list);
    ASSERT_EQ(chmod(list.c_str(), mode), 0);
    const Permissions before = PermissionsOf(list);
    RunResult r = RunListhop({list.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(PermissionsOf(list), before);
  }
  // A capability as setcap writes it: version 2, cap_net_raw permitted.
  const std::string capability = "0x0000000200200000000000000000000000000000";
  ShellResult cap = Shell("setfattr -n security.capability -v " + capability + " '" + list.string() + "'");
  if (cap.exitCode != 0) GTEST_SKIP() << "setfattr security.capability refused here: " << cap.output;
  RunResult r = RunListhop({list.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("security.capability described the old content"), std::string::npos) << r.err;
  EXPECT_EQ(PermissionsOf(list).attributes.find("security.capability"), std::string::npos);
}

}  // namespace
}  // namespace listhop::testing
