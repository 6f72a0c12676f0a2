#include "reformat/append_continuation.h"

#include <gtest/gtest.h>

#include <string>

namespace listhop::reformat {
namespace {

const std::string kIndent = std::string(31, ' ') + "| ";  // 33 columns

std::string Joined(std::string pending, const std::string& line, bool noStrip = false) {
  text::Line p(pending);
  AppendContinuation(line, p, noStrip);
  return std::string(p.view());
}

TEST(AppendContinuationTest, InfoLines) {
  const std::string info = kIndent + "Uploaded by: Joe Sysop";
  EXPECT_EQ(Joined("A tool", info), "A tool");
  EXPECT_EQ(Joined("A tool", info, true), "A tool Uploaded by: Joe Sysop");
  EXPECT_EQ(Joined("A tool", kIndent + "Uploaded By: Joe"), "A tool");
  EXPECT_EQ(Joined("A tool", kIndent + "Download Count: 12"), "A tool");
  EXPECT_EQ(Joined("A tool", kIndent + "(Files: 3) more text"), "A tool");
  EXPECT_EQ(Joined("A tool", kIndent + "Files: 3 and more here"), "A tool");
  // One column off, a tab in the indentation, or other letter cases: joined.
  EXPECT_EQ(Joined("A tool", std::string(30, ' ') + "| Uploaded by: Joe"), "A tool Uploaded by: Joe");
  EXPECT_EQ(Joined("A tool", std::string(32, ' ') + "| Uploaded by: Joe"), "A tool Uploaded by: Joe");
  EXPECT_EQ(Joined("A tool", "\t" + std::string(23, ' ') + "| Uploaded by: Joe"), "A tool Uploaded by: Joe");
  EXPECT_EQ(Joined("A tool", kIndent + "UPLOADED BY: Joe"), "A tool UPLOADED BY: Joe");
  // The marker also stands further left: its first occurrence is not at 34.
  EXPECT_EQ(Joined("A tool", " Files: " + std::string(25, ' ') + "Files: 3 of them"), "A tool Files: Files: 3 of them");
  // Exactly 40 characters is not an info line.
  EXPECT_EQ(Joined("A tool", kIndent + "Files: "), "A tool Files:");
  // Text within the first 33 columns survives the cut.
  EXPECT_EQ(Joined("A tool", "  keep this" + std::string(22, ' ') + "Uploaded by: Joe"), "A tool keep this");
}

TEST(AppendContinuationTest, Separator) {
  EXPECT_EQ(Joined("well-", kIndent + "known"), "well-known");
  EXPECT_EQ(Joined("a dash -", kIndent + "then"), "a dash - then");
  EXPECT_EQ(Joined("-", kIndent + "x"), "-x");
  EXPECT_EQ(Joined(std::string(33, 'h').substr(0, 31) + "  ", kIndent + "first"), std::string(31, 'h') + "  first");
  EXPECT_EQ(Joined(" | ", kIndent + "rest"), " | rest");
  EXPECT_EQ(Joined("text", kIndent + "  \xc4\xc4 | "), "text");
}

TEST(AppendContinuationTest, PendingHoldsAtMost255) {
  std::string pending(77, 'p');
  pending += 'z';
  std::string cleaned(200, 'c');
  for (std::size_t i = 176; i < 200; ++i) cleaned[i] = 'L';
  std::string result = Joined(pending, " " + cleaned);
  EXPECT_EQ(result, pending + " " + cleaned.substr(0, 176));
  EXPECT_EQ(Joined(std::string(255, 'f'), kIndent + "lost"), std::string(255, 'f'));
  EXPECT_EQ(Joined(std::string(254, 'f'), kIndent + "lost"), std::string(254, 'f') + " ");
}

}  // namespace
}  // namespace listhop::reformat
