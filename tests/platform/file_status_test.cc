/*
 * Checks the pending file failure that the file calls share: it silences reads and writes until
 * TakeFileStatus returns and clears it, while closing goes on working. Each test takes the code it
 * has set, so the next one starts with none pending.
 */
#include "platform/file_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "reformat/text_line.h"
#include "support/memory_file.h"

namespace listhop::platform {
namespace {

TEST(FileStatusTest, LaterFailureReplacesAndTakeClears) {
  EXPECT_FALSE(FileStatusSet());
  SetFileFailure(5, FileOp::kRead, kNoHandle);
  SetFileFailure(0, FileOp::kRead, kNoHandle);  // a success leaves the pending code
  EXPECT_TRUE(FileStatusSet());
  SetFileFailure(28, FileOp::kRead, kNoHandle);
  EXPECT_EQ(TakeFileStatus(), 28);
  EXPECT_FALSE(FileStatusSet());
  EXPECT_EQ(TakeFileStatus(), 0);
}

TEST(FileStatusTest, PendingFailureSilencesReadsAndWrites) {
  testing::MemoryFile in("first\r\nsecond\r\n");
  testing::MemoryFile out;
  SetFileFailure(5, FileOp::kRead, kNoHandle);
  EXPECT_TRUE(reformat::AtEndOfText(in.file));
  EXPECT_EQ(reformat::ReadTextLine(in.file), "");
  reformat::WriteTextLine(out.file, "lost");
  // Flushing while the failure is pending shows that "lost" was dropped, not held back for later.
  FlushBuffer(out.file);
  EXPECT_EQ(TakeFileStatus(), 5);

  EXPECT_EQ(out.Contents(), "");
  EXPECT_EQ(reformat::ReadTextLine(in.file), "first");
  reformat::WriteTextLine(out.file, "kept");
  EXPECT_EQ(out.Contents(), "kept\r\n");
}

TEST(FileStatusTest, CloseStillRunsWhilePending) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  SetFileFailure(5, FileOp::kRead, kNoHandle);
  CloseFile(testing::HandleOf(fd));
  // Fails only if the descriptor is really closed, which the pending 5 alone would not show.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(TakeFileStatus(), 5);
  CloseFile(testing::HandleOf(fd));  // closing a closed handle is a failure of its own
  EXPECT_EQ(TakeFileStatus(), EBADF);
}

}  // namespace
}  // namespace listhop::platform
