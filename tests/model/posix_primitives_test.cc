// The POSIX primitives held to the contracts that the swap model's fake
// gives in their place: what the model proves of the swap holds only as far
// as the real ones keep these.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/services.h"

namespace listhop::platform {
namespace {

// Holds real file calls to fixed results, each test in a fresh directory under /tmp that is
// removed afterwards. The primitives take the open directory and a bare name, while the helpers
// write and read texts by full path, so what a primitive did is checked by other means. SetUp must
// open the directory before a test's body runs, and a fatal failure there skips the body.
class PosixPrimitivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/listhop primitives.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    path_ = pattern;
    // The helpers join path and name directly, so the slash has to be part of the path.
    dir_.path = path_ + "/";
    ASSERT_TRUE(OpenDirectory(path_, dir_));
  }
  void TearDown() override {
    CloseFile(dir_.handle);
    // The quotes matter: the directory's name holds a space, and unquoted it would reach rm as two
    // paths.
    std::system(("rm -rf '" + path_ + "'").c_str());
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next primitive looks.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_.path + name) << text; }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_.path + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& name) { return access((dir_.path + name).c_str(), F_OK) == 0; }
  FileInfo Info(const std::string& name) {
    FileInfo info;
    // Not an ASSERT, which cannot stand in a function that returns a value; on failure the test
    // goes on with whatever info holds.
    EXPECT_TRUE(InfoOfName(dir_, name, info).ok()) << name;
    return info;
  }

  std::string path_;
  Directory dir_;
};

TEST_F(PosixPrimitivesTest, RemoveIfSameRemovesOnlyTheFileGiven) {
  Write("list", "old");
  Write("other", "new");
  // One identity is tried against three names: another file's, a missing one and its own; only the
  // last may be removed.
  const FileInfo list = Info("list");
  EXPECT_EQ(RemoveIfSame(dir_, "other", list).fault, Fault::kOtherFile);
  EXPECT_EQ(Read("other"), "new");
  EXPECT_EQ(RemoveIfSame(dir_, "missing", list).fault, Fault::kNotFound);
  EXPECT_TRUE(RemoveIfSame(dir_, "list", list).ok());
  EXPECT_FALSE(Exists("list"));
}

TEST_F(PosixPrimitivesTest, CreateExclusiveNeverOpensWhatStandsThere) {
  Write("taken", "keep me");
  // The target is relative to the link's directory, so following the link would reach "taken".
  ASSERT_EQ(symlink("taken", (dir_.path + "link").c_str()), 0);
  for (const char* name : {"taken", "link"}) {
    Handle handle = kNoHandle;
    EXPECT_EQ(CreateExclusive(dir_, name, handle).fault, Fault::kExists) << name;
  }
  EXPECT_EQ(Read("taken"), "keep me");
  Handle handle = kNoHandle;
  ASSERT_TRUE(CreateExclusive(dir_, "new", handle).ok());
  FileInfo info;
  ASSERT_TRUE(InfoOfHandle(handle, info).ok());
  EXPECT_EQ(info.mode & 0777, 0600U);
  CloseFile(handle);
}

TEST_F(PosixPrimitivesTest, NamesAreLookedAtAndOpenedNeverThroughALink) {
  Write("list", "text");
  ASSERT_EQ(symlink("list", (dir_.path + "link").c_str()), 0);
  // Had the link been followed, this would say kRegular, as "list" does.
  EXPECT_EQ(Info("link").kind, FileKind::kLink);
  EXPECT_EQ(Info("list").kind, FileKind::kRegular);
  Handle handle = kNoHandle;
  EXPECT_FALSE(OpenForReading(dir_, "link", handle).ok());
}

TEST_F(PosixPrimitivesTest, ASecondNameIsRefusedOnlyWhereNoneCanBeHad) {
  Write("list", "old");
  Write("taken", "other");
  EXPECT_EQ(GiveSecondName(dir_, "list", "taken").fault, Fault::kExists);
  EXPECT_EQ(Read("taken"), "other");
  EXPECT_EQ(GiveSecondName(dir_, "missing", "second").fault, Fault::kNotFound);
  ASSERT_TRUE(GiveSecondName(dir_, "list", "second").ok());
  // A copy under the second name would hold the same text but fail here.
  EXPECT_TRUE(SameFile(Info("list"), Info("second")));
}

TEST_F(PosixPrimitivesTest, ExchangeTradesNamesOrChangesNothing) {
  Write("a", "first");
  Write("b", "second");
  const Result exchanged = ExchangeNames(dir_, "a", "b");
  if (exchanged.fault == Fault::kNotSupported) {
    // A refusal is excused only if both names still hold their own texts.
    EXPECT_EQ(Read("a"), "first");
    EXPECT_EQ(Read("b"), "second");
#ifdef LISTHOP_PORTABLE_POSIX
    GTEST_SKIP() << "the exchange of names, which the portable POSIX build does without";
#else
    GTEST_SKIP() << "no exchange of names here: " << exchanged.reason;
#endif
  }
  ASSERT_TRUE(exchanged.ok()) << exchanged.reason;
  EXPECT_EQ(Read("a"), "second");
  EXPECT_EQ(Read("b"), "first");
  // A plain rename of "a" would succeed here; an exchange needs both names.
  EXPECT_EQ(ExchangeNames(dir_, "a", "missing").fault, Fault::kNotFound);
}

TEST_F(PosixPrimitivesTest, RenameOverReplacesInOneStep) {
  Write("work", "new");
  Write("list", "old");
  // Taken before the rename, since the name "work" is gone after it.
  const FileInfo work = Info("work");
  ASSERT_TRUE(RenameOver(dir_, "work", "list").ok());
  EXPECT_TRUE(SameFile(Info("list"), work));
  EXPECT_FALSE(Exists("work"));
}

TEST_F(PosixPrimitivesTest, StampsModeAndOwnerGoOnAsGiven) {
  Write("file", "text");
  Handle handle = kNoHandle;
  ASSERT_TRUE(OpenForReading(dir_, "file", handle).ok());
  FileInfo stamps;
  stamps.accessSeconds = 1000000000;
  stamps.accessNanoseconds = 111;
  stamps.modifySeconds = 900000000;
  stamps.modifyNanoseconds = 222;
  ASSERT_TRUE(SetStamps(handle, stamps).ok());
  // The set-group-ID bit with 0640; the mask 07777 below keeps that bit in the comparison, where
  // 0777 would drop it.
  ASSERT_TRUE(SetMode(handle, 02640).ok());
  const FileInfo now = Info("file");
  EXPECT_EQ(now.accessSeconds, 1000000000);
  EXPECT_EQ(now.accessNanoseconds, 111);
  EXPECT_EQ(now.modifySeconds, 900000000);
  EXPECT_EQ(now.modifyNanoseconds, 222);
  EXPECT_EQ(now.mode & 07777, 02640U);
  CloseFile(handle);
}

// The comparison reads the list at its own offsets through the handle the
// pass reads on from its position.
TEST_F(PosixPrimitivesTest, AReadAtAPositionLeavesTheHandlesOwn) {
  ASSERT_TRUE(kReadAtKeepsPosition);
  Write("list", "0123456789");
  Handle handle = kNoHandle;
  ASSERT_TRUE(OpenForReading(dir_, "list", handle).ok());
  char buffer[16] = {};
  ASSERT_EQ(ReadBlock(handle, buffer, 3), 3);
  // Ten bytes less offset 6 leaves 4, though the buffer has room for 16; at offset 10 the answer
  // is 0, the end and no error.
  EXPECT_EQ(ReadBlockAt(handle, 6, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(ReadBlockAt(handle, 10, buffer, sizeof buffer), 0);
  // The first read stopped at 3, so 7 bytes remain; a position moved by the reads between would
  // give fewer.
  ASSERT_EQ(ReadBlock(handle, buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "3456789");
  CloseFile(handle);
}

TEST_F(PosixPrimitivesTest, ALeaseTellsOfAnOpenForWriting) {
  Write("list", "text");
  Handle handle = kNoHandle;
  ASSERT_TRUE(OpenForReading(dir_, "list", handle).ok());
  StartProcess();
  const Result lease = BeginLease(handle);
  if (!lease.ok()) {
    CloseFile(handle);
#ifdef LISTHOP_PORTABLE_POSIX
    GTEST_SKIP() << "read leases, which the portable POSIX build does without";
#else
    GTEST_SKIP() << "no read lease here: " << lease.reason;
#endif
  }
  EXPECT_FALSE(LeaseBroken(handle));
  // A writer in another process: its open waits on the lease until the
  // list is let go of.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // A forked handle shares the parent's open file, and the lease lasts until every copy is
    // closed; kept here, it would outlive the parent's close.
    close(static_cast<int>(handle));  // the lease is the parent's alone
    const int fd = open((dir_.path + "list").c_str(), O_WRONLY | O_APPEND);
    _exit(fd >= 0 ? 0 : 1);
  }
  bool broken = false;
  // At most 500 waits of 10 ms, about 5 s, so a lease that never breaks fails the test instead of
  // hanging it.
  for (int i = 0; i < 500 && !broken; ++i) {
    usleep(10000);
    broken = LeaseBroken(handle);
  }
  EXPECT_TRUE(broken);
  // Closing lets go of the lease and so must come before waitpid: the writer may still be blocked
  // in its open.
  CloseFile(handle);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace listhop::platform
