// Runs on real file systems mounted for the test: the ones with and without
// hard links, modes or owners, and a tmpfs too small for the new list or
// without an inode left for the work file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "support/real_conditions.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;

class RealFsTest : public ::testing::TestWithParam<FileSystem> {};

// Three lists, one of them several buffers long, with stamps to the
// nanosecond: each comes out as filter mode makes it, with the stamps the
// file system kept for the old one.
TEST_P(RealFsTest, ARunRewritesEveryListAndKeepsItsStamps) {
  Mount mount(GetParam());
  if (!mount.skip.empty()) GTEST_SKIP() << mount.skip;
  ListDir lists(mount.root / "lists", {"a.lst", "b.lst", "c.lst"}, 3000);
  // Made anew rather than cut: FUSE FAT cannot truncate.
  fs::remove(lists.File(1));
  WriteFile(lists.File(1), lists.oldList[1] = SampleList(99, 3 * platform::kTextBufferSize));
  std::vector<struct stat> before(lists.names.size());
  for (std::size_t i = 0; i < lists.names.size(); ++i) {
    const timespec stamps[2] = {{1600000000 + static_cast<time_t>(i), 123456789},
                                {1500000000 + static_cast<time_t>(i), 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, lists.File(i).c_str(), stamps, 0), 0);
    ASSERT_EQ(stat(lists.File(i).c_str(), &before[i]), 0);
  }

  RunResult r = RunListhop({lists.path.string()});
  EXPECT_EQ(r.exitCode, 0) << mount.name << "\n" << r.out << r.err;
  for (std::size_t i = 0; i < lists.names.size(); ++i) {
    SCOPED_TRACE(lists.names[i]);
    // Before the list is read, which sets its access time.
    struct stat after {};
    ASSERT_EQ(stat(lists.File(i).c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
    EXPECT_EQ(after.st_atim.tv_sec, before[i].st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before[i].st_atim.tv_nsec);
    EXPECT_TRUE(ReadFile(lists.File(i)) == Reformatted(lists.oldList[i])) << "not rewritten";
  }
  EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});
}

std::string NameOf(const ::testing::TestParamInfo<FileSystem>& param) {
  static const char* const kNames[] = {"tmpfs", "xfs", "btrfs", "vfat", "FuseFat", "FuseExfat"};
  return kNames[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RealFsTest,
                         ::testing::Values(FileSystem::kXfs, FileSystem::kBtrfs, FileSystem::kVfat,
                                           FileSystem::kFuseFat, FileSystem::kFuseExfat),
                         NameOf);

// A list of at least `bytes` that a run rewrites to about its size: one
// already rewritten, repeated, with one doubled blank in its first
// description, so that its new text differs from its first line on.
std::string ListThatKeepsItsSize(unsigned seed, std::size_t bytes) {
  const std::string piece = Reformatted(SampleList(seed, 64 * 1024));
  std::string list;
  while (list.size() < bytes) list += piece;
  const std::size_t header = list.find(".ZIP");
  list.insert(list.find(' ', header + 34), " ");
  return list;
}

struct Usage {
  unsigned long freeBlocks = 0, freeInodes = 0;
  bool operator==(const Usage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Usage& u) {
  return out << u.freeBlocks << " blocks and " << u.freeInodes << " inodes free";
}
Usage UsageOf(const fs::path& root) {
  struct statvfs st {};
  statvfs(root.c_str(), &st);
  return {st.f_bfree, st.f_ffree};
}

// A list of 60% of the disk, so that its new version, as large, does not
// fit beside it; and a disk with no inode left for the work file. The run stops with
// 7, the list as it was, and the disk as free as before.
TEST(RealFullDiskTest, ARunThatRunsOutOfRoomLeavesNothingBehind) {
  struct Case {
    const char* what;
    const char* options;
    std::size_t listBytes;
  } cases[] = {{"no space", "size=1m", 600 * 1024}, {"no inode", "size=4m,nr_inodes=3", 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mount mount(FileSystem::kTmpfs, c.options);
    if (!mount.skip.empty()) GTEST_SKIP() << mount.skip;
    // The root and the directory take an inode each, the list the last one.
    ListDir lists(mount.root / "lists", {"a.lst"}, 0);
    WriteFile(lists.File(0), lists.oldList[0] = ListThatKeepsItsSize(70, c.listBytes));
    const Usage before = UsageOf(mount.root);
    RunResult r = RunListhop({lists.path.string()});
    EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
    EXPECT_TRUE(ReadFile(lists.File(0)) == lists.oldList[0]) << "the list changed";
    EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});
    EXPECT_EQ(UsageOf(mount.root), before);
  }
}

// An append-only directory (chattr +a, on xfs) lets a run make its work
// file but neither swap it in nor remove it: the run stops with 7, the list
// as it was, and every file it leaves behind is named on standard error.
TEST(RealAppendOnlyTest, WhatTheDirectoryKeepsIsNamed) {
  Mount mount(FileSystem::kXfs);
  if (!mount.skip.empty()) GTEST_SKIP() << mount.skip;
  ListDir lists(mount.root / "lists", {"a.lst"}, 3000);
  ShellResult set = Shell("chattr +a '" + lists.path.string() + "'");
  if (set.exitCode != 0) GTEST_SKIP() << "chattr +a refused here: " << set.output;
  RunResult r = RunListhop({lists.path.string()});
  const std::vector<std::string> left = WorkFilesIn(lists.path);
  Shell("chattr -a '" + lists.path.string() + "'");
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
  EXPECT_EQ(ReadFile(lists.File(0)), lists.oldList[0]);
  EXPECT_FALSE(left.empty());
  for (const std::string& name : left) {
    EXPECT_NE(r.err.find("cannot remove " + (lists.path / name).string()), std::string::npos) << name << ": " << r.err;
  }
}

// Random bytes of `size` with no NUL among them, and a NUL at `nulAt`.
std::string BytesWithNulAt(unsigned seed, std::size_t size, std::size_t nulAt) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(1 + random() % 255);
  if (nulAt < size) bytes[nulAt] = '\0';
  return bytes;
}

// A small tmpfs with two lists beside an archive that fills half of it, a
// large file whose first NUL stands past its first block, a script, a
// text, a UTF-8 list and random bytes: only the lists are rewritten, the
// rest is left byte for byte at no cost in room, the run ends with 0, and
// no work file stays.
TEST(RealFullDiskTest, FilesThatAreNoListsTakeNoRoom) {
  Mount mount(FileSystem::kTmpfs, "size=6m");
  if (!mount.skip.empty()) GTEST_SKIP() << mount.skip;
  ListDir lists(mount.root / "lists", {"a.lst", "z.lst"}, 100 * 1024);
  const std::vector<std::pair<std::string, std::string>> others = {
      {"archive.zip", "PK\x03\x04\x14" + BytesWithNulAt(80, 3 << 20, 0)},
      {"late.bin", BytesWithNulAt(81, 1500 * 1024, 200 * 1024)},
      {"hello.sh", "#!/bin/sh\necho hello\n"},
      {"README.TXT", "The lists of this board are DIR1 to DIR12.\r\n"},
      {"utf8.lst",
       "FOOBAR.ZIP        512  04-10-96  Caf\xc3\xa9 f\xc3\xbcr Stra\xc3\x9f"
       "en\r\n"},
      {"random.bin", BytesWithNulAt(82, 3000, 3000)},
  };
  for (const auto& [name, bytes] : others) WriteFile(lists.path / name, bytes);
  ASSERT_EQ(chmod((lists.path / "hello.sh").c_str(), 0755), 0);

  RunResult r = RunListhop({lists.path.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Listhopped 2 file(s).\n"), std::string::npos) << r.out;
  for (std::size_t i = 0; i < lists.names.size(); ++i) {
    EXPECT_TRUE(ReadFile(lists.File(i)) == Reformatted(lists.oldList[i])) << lists.names[i];
  }
  for (const auto& [name, bytes] : others) EXPECT_TRUE(ReadFile(lists.path / name) == bytes) << name;
  EXPECT_EQ(Shell("'" + (lists.path / "hello.sh").string() + "'").output, "hello\n");
  EXPECT_EQ(WorkFilesIn(lists.path), std::vector<std::string>{});
}

// In a sticky world-writable directory, user A's run fails for a full
// disk; then user B's run on its own list in the same directory succeeds:
// nothing A left is in B's way.
TEST(RealFullDiskTest, AFailedRunInAStickyDirectoryDoesNotBlockTheNextUser) {
  OtherUser a, b;
  if (!a.skip.empty()) GTEST_SKIP() << a.skip;
  if (!b.skip.empty()) GTEST_SKIP() << b.skip;
  Mount mount(FileSystem::kTmpfs, "size=1m,mode=1777");
  if (!mount.skip.empty()) GTEST_SKIP() << mount.skip;
  const fs::path big = mount.root / "a.lst", small = mount.root / "b.lst";
  const std::string bigList = ListThatKeepsItsSize(71, 600 * 1024), smallList = SampleList(72, 3000);
  WriteFile(big, bigList);
  WriteFile(small, smallList);
  GiveTo(big, a.uid, a.gid);
  GiveTo(small, b.uid, b.gid);

  RunResult first = RunListhop({big.string()}, {.uid = a.uid, .gid = a.gid});
  EXPECT_EQ(first.exitCode, 7) << first.out << first.err;
  EXPECT_TRUE(ReadFile(big) == bigList) << "A's list changed";
  RunResult second = RunListhop({small.string()}, {.uid = b.uid, .gid = b.gid});
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_TRUE(ReadFile(small) == Reformatted(smallList)) << "B's list not rewritten";
  EXPECT_EQ(WorkFilesIn(mount.root), std::vector<std::string>{});
}

}  // namespace
}  // namespace listhop::testing
