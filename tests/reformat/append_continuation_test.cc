/*
 * Checks how a continuation line is joined to a pending description: which lines are dropped as
 * info lines, when a space goes between the parts, and where the text is cut. The first tests
 * state the expected texts outright. The last one runs the quicker path for classified lines
 * against AppendContinuation itself, so it shows that the two agree, not that either is right.
 */
#include "reformat/append_continuation.h"

#include <gtest/gtest.h>

#include <string>

#include "reformat/clean_description.h"
#include "reformat/text_line.h"

namespace listhop::reformat {
namespace {

const std::string kIndent = std::string(31, ' ') + "| ";  // 33 columns

// Returns a copy, since the view refers to the local Line.
std::string Joined(std::string pending, const std::string& line, bool noStrip = false) {
  text::Line p(pending);
  AppendContinuation(line, p, noStrip);
  return std::string(p.view());
}

TEST(AppendContinuationTest, InfoLines) {
  // The indentation fills 33 columns, so the marker starts at column 34, where it makes an info
  // line; with noStrip the same line is joined like any other.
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
  // On a screen with tab stops every 8 columns this would line up like kIndent, but the tab counts
  // as one character: 1 + 23 + 2 = 26, so the marker starts at 27.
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
  // A "-" right behind a word, or alone, takes the next text without a space; one with a space
  // before it is a dash and gets the space.
  EXPECT_EQ(Joined("well-", kIndent + "known"), "well-known");
  EXPECT_EQ(Joined("a dash -", kIndent + "then"), "a dash - then");
  EXPECT_EQ(Joined("-", kIndent + "x"), "-x");
  // A pending text that already ends in a space gets no further one.
  EXPECT_EQ(Joined(std::string(33, 'h').substr(0, 31) + "  ", kIndent + "first"), std::string(31, 'h') + "  first");
  EXPECT_EQ(Joined(" | ", kIndent + "rest"), " | rest");
  // Box codes, spaces and bar all clean away, and with nothing to add no space is added either.
  EXPECT_EQ(Joined("text", kIndent + "  \xc4\xc4 | "), "text");
}

TEST(AppendContinuationTest, PendingHoldsAtMost255) {
  // The pending text has 78 characters and the space makes 79, which leaves 255 - 79 = 176 for the
  // new text. The 24 characters marked "L" are just those that must be cut off.
  std::string pending(77, 'p');
  pending += 'z';
  std::string cleaned(200, 'c');
  for (std::size_t i = 176; i < 200; ++i) cleaned[i] = 'L';
  std::string result = Joined(pending, " " + cleaned);
  EXPECT_EQ(result, pending + " " + cleaned.substr(0, 176));
  EXPECT_EQ(Joined(std::string(255, 'f'), kIndent + "lost"), std::string(255, 'f'));
  // The space takes the last place and stays, although no character of the text fits behind it.
  EXPECT_EQ(Joined(std::string(254, 'f'), kIndent + "lost"), std::string(254, 'f') + " ");
}

// The join of a classified line equals AppendContinuation's, for info
// lines and the lines that only look like them; a line whose first 33
// columns hold more than spaces and "|" (or tabs and codes that cleaning
// turns into spaces) is left to AppendContinuation, as a marker may stand
// earlier in it.
TEST(AppendContinuationTest, ClassifiedLinesJoinAsAnyOther) {
  // The flag tells whether AppendShortContinuation must take the line. With 30 spaces before "| "
  // the "U" stands in column 33 and the line is declined; with 32 the bar stands there and it is
  // taken. "  short" is taken although its letters lie within those columns.
  struct Case {
    std::string line;
    bool taken;
  } cases[] = {
      {kIndent + "Uploaded by: Joe Sysop", true},
      {kIndent + "Uploaded By: Joe", true},
      {kIndent + "Download Count: 12", true},
      {kIndent + "(Files: 3) more text", true},
      {kIndent + "Files: 3 and more here", true},
      {kIndent + "Files: ", true},
      {kIndent + "Files:  3", true},
      {kIndent + "Download Count:", true},
      {kIndent + "UPLOADED BY: Joe", true},
      {std::string(30, ' ') + "| Uploaded by: Joe", false},
      {std::string(32, ' ') + "| Uploaded by: Joe", true},
      {std::string(33, ' ') + "|| Files: 1 to 3 |", true},
      {kIndent + "two  spaces   and a tail  ", true},
      {"  short", true},
      {" Files: " + std::string(25, ' ') + "Files: 3 of them", false},
      {"  keep this" + std::string(22, ' ') + "Uploaded by: Joe", false},
      {std::string(32, ' ') + "\tUploaded by: Joe", true},
      {std::string(30, ' ') + "\xc4|\tFiles: 3 \xe0", true},
      {std::string(31, ' ') + "\xe0 Files: 3", false},
      {kIndent + "tab\tand \xb3 box \xad", true},
      {kIndent + "bell\x07 and \x1b[1m escape\x1f", true},
      {kIndent + "a plain line of text, long enough", true},
      {std::string(31, ' ') + "|x-ray  |", true},
      {std::string(31, ' ') + "|", true},
      {std::string(31, ' ') + "| ", true},
  };
  for (const Case& c : cases) {
    // The filler gives the classified line readable room behind its end.
    const std::string bytes = c.line + "\r\n" + std::string(256, 'z');
    text::ClassifiedLine line;
    char cleaned[256];
    std::size_t pos = 0;
    ASSERT_TRUE(TakeLineClassifiedAt(bytes.data(), pos, 1, line, TakeUnusualLineAt)) << c.line;
    // Has to come before the joins below, which need tabs and unusual codes made ready; once per
    // line is enough for all eight.
    if (line.unusual != 0) CleanUnusual(line, cleaned);
    for (bool noStrip : {false, true}) {
      // These endings cover the separator's cases: a plain word, a hyphen, a dash after a space,
      // and a trailing space.
      for (std::string pending : {"A tool", "well-", "a dash -", " | "}) {
        text::Line joined(pending);
        ASSERT_EQ(AppendShortContinuation(line, joined, noStrip), c.taken) << c.line;
        if (c.taken) {
          EXPECT_EQ(joined.view(), Joined(pending, c.line, noStrip)) << c.line << " onto " << pending;
        } else {
          // A declined line must leave the pending text untouched, so that the caller can still
          // pass it to AppendContinuation.
          EXPECT_EQ(joined.view(), pending) << c.line;
        }
      }
    }
  }
}

}  // namespace
}  // namespace listhop::reformat
