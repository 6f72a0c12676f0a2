#include "reformat/clean_description.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reformat/text_line.h"

namespace listhop::reformat {
namespace {

TEST(CleanDescriptionTest, Table) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {" ", ""},
      {"      ", ""},
      {"                               | A tool", "A tool"},
      {" | | A tool", "A tool"},
      {" ||A tool", "A tool"},
      {"| |", ""},
      {"A  tool   for   all", "A tool for all"},
      {"A\ttool\x01\x1f"
       "x",
       "A tool x"},
      {"A \t tool", "A tool"},
      {"word \xb3 word", "word word"},  // a box-drawing frame between words
      {"\xc4\xc4\xc4\xc4\xc4", ""},     // a separator line drawn with boxes
      {"ends in |", "ends in |"},
      {"ends in | ", "ends in |"},
      {"in|side", "in|side"},
      {"keep \x7f and \x80\xa8 and \xe0\xef \xf6 \xfb\xfd", "keep \x7f and \x80\xa8 and \xe0\xef \xf6 \xfb\xfd"},
      {"gone\xff"
       "after",
       "gone after"},
      {"trail\xff", "trail"},
      {"\xff\xfe lead", "lead"},
      {"\xa9\xaa\xab\xad\xae\xaf", "\xab\xad"},
      {"\xf0\xf5\xf7\xfa", ""},
      // Blocks of sixteen: doubled spaces and replaced codes at their edges.
      {"abcdefg  hijklmno", "abcdefg hijklmno"},
      {"abcdefgh  ijklmnop", "abcdefgh ijklmnop"},
      {"abcdefgh ijklmnop  ", "abcdefgh ijklmnop"},
      {"abcdefgh \tijklmno", "abcdefgh ijklmno"},
      {"abcdefg\x7f\x80ijklmnop", "abcdefg\x7f\x80ijklmnop"},
      {"abcdefg\xb3 ijklmnop q", "abcdefg ijklmnop q"},
      {"a b c d e f g h i j k", "a b c d e f g h i j k"},
      {"        |       x       y", "x y"},
      {"abcdefghijklmno  pqrstuvwxyz", "abcdefghijklmno pqrstuvwxyz"},
      {"abcdefghijklmnop  qrstuvwxyz", "abcdefghijklmnop qrstuvwxyz"},
      {"abcdefghijklmno \x01qrstuvwxyz", "abcdefghijklmno qrstuvwxyz"},
      {"abcdefghijklmnopqrstuvwxyz01234\xb3", "abcdefghijklmnopqrstuvwxyz01234"},
      {"                 | abcdefghijklmnopq ", "abcdefghijklmnopq"},
      {std::string(250, 'w') + "  \x01", std::string(250, 'w')},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanDescription(c.text).view(), c.expected) << '"' << c.text << '"';
}

// Each code between two letters, on its own and as a run of twenty (which
// the sixteen-byte steps take in blocks): the 160 codes 32 to 168, 171 to
// 173, 224 to 239, 246 and 251 to 253 stay, every other becomes a space.
TEST(CleanDescriptionTest, RetainsExactly160Codes) {
  auto retained = [](int c) {
    return (c >= 32 && c <= 168) || (c >= 171 && c <= 173) || (c >= 224 && c <= 239) || c == 246 ||
           (c >= 251 && c <= 253);
  };
  int kept = 0;
  for (int c = 0; c < 256; ++c) {
    const char code = static_cast<char>(c);
    for (std::size_t run : {1, 20}) {
      const std::string codes(run, code);
      const std::string expected = c == ' ' ? "a b" : retained(c) ? "a" + codes + "b" : "a b";
      EXPECT_EQ(CleanDescription("a" + codes + "b").view(), expected) << "code " << c << " times " << run;
    }
    const std::string one = "a" + std::string(1, code) + "b";
    kept += c != ' ' && CleanDescription(one).view() == one ? 1 : 0;
  }
  EXPECT_EQ(kept, 159);  // and the space, which stays one space
}

// The result never starts with a space or "|", never ends with a space and
// never holds two spaces in a row, whatever the input.
TEST(CleanDescriptionTest, ResultShapeOverAllBytePairs) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; b += 5) {
      std::string text = {' ', static_cast<char>(a), ' ', ' ', static_cast<char>(b), '|', static_cast<char>(a)};
      const text::Line cleaned = CleanDescription(text);
      std::string_view out = cleaned.view();
      if (out.empty()) continue;
      ASSERT_NE(out.front(), ' ');
      ASSERT_NE(out.front(), '|');
      ASSERT_NE(out.back(), ' ');
      ASSERT_EQ(out.find("  "), std::string_view::npos);
    }
  }
}

// The four steps done one after the other, as plainly as they read.
std::string CleanedStepByStep(std::string text) {
  auto retained = [](unsigned char c) {
    return (c >= 32 && c <= 168) || (c >= 171 && c <= 173) || (c >= 224 && c <= 239) || c == 246 ||
           (c >= 251 && c <= 253);
  };
  for (char& c : text) {
    if (!retained(static_cast<unsigned char>(c))) c = ' ';
  }
  for (std::size_t pair; (pair = text.find("  ")) != std::string::npos;) text.erase(pair, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && (text.front() == ' ' || text.front() == '|')) text.erase(0, 1);
  return text;
}

// Mostly clean text, which is copied whole, around the sixteen-byte block
// edges, now and then with one thing to clean in it: a doubled space, a
// space at the end, a replaced or a retained code above 168.
TEST(CleanDescriptionTest, MatchesTheStepsOnMostlyCleanText) {
  const char spoilers[] = {' ', '\t', '\xb3', '\xe0', '\xff', '\x01', '|'};
  std::mt19937 random(20261225);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 4 == 0 ? 31 : random() % 3, ' ');
    if (!text.empty()) text += "| ";
    for (std::size_t length = random() % 60; text.size() < length + 3;) {
      text += static_cast<char>('a' + random() % 26);
      if (random() % 5 == 0) text += ' ';
    }
    if (random() % 3 == 0) text[random() % text.size()] = spoilers[random() % sizeof spoilers];
    if (random() % 8 == 0) text += ' ';
    ASSERT_EQ(CleanDescription(text).view(), CleanedStepByStep(text)) << '"' << text << '"';
  }
}

// Cleaning straight into a pending text equals appending the whole cleaned
// text and cutting at 255, also where the cut falls on a space.
TEST(CleanDescriptionTest, AppendCleanedEqualsAppendingWholeThenCutting) {
  const char alphabet[] = {'a', 'b', ' ', ' ', '-', '|', '\t', '\xb3', '\x82'};
  std::mt19937 random(20261222);
  for (int round = 0; round < 4000; ++round) {
    std::string text(random() % 90, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    const std::string pending(text::Line::kCapacity - random() % 100, 'p');
    const bool withSpace = random() % 2 == 0;

    const std::string cleaned(CleanDescription(text).view());
    std::string expected = pending + (withSpace && !cleaned.empty() ? " " : "") + cleaned;
    expected.resize(std::min(expected.size(), text::Line::kCapacity));

    text::Line into(pending);
    AppendCleaned(text, into, withSpace);
    ASSERT_EQ(into.view(), expected) << '"' << text << "\" after " << pending.size() << " characters";
  }
}

// A line of the common kind as the pass holds it, followed by a line end
// and the room behind that the classified line needs; classified as the
// pass does, with its tabs and codes above 168 made ready for cleaning.
struct Buffered {
  explicit Buffered(const std::string& line) : bytes(line + "\r\n" + std::string(256, 'z')) {}
  text::ClassifiedLine Classified() {
    text::ClassifiedLine line;
    std::size_t pos = 0;
    EXPECT_TRUE(TakeLineClassifiedAt(bytes.data(), pos, 1, line, TakeUnusualLineAt));
    if (line.unusual != 0) CleanUnusual(line, cleaned);
    return line;
  }
  std::string bytes;
  char cleaned[256];
};

// The masks' cleaning of a classified line, with tabs and codes above 168
// or control codes among its characters or not, equals AppendCleaned of the
// same text, from either place the pass starts at, with and without the
// space, behind pending texts of any length; where the text might not fit
// it declines and changes nothing.
TEST(CleanDescriptionTest, AppendCleanedShortEqualsAppendCleaned) {
  const char alphabet[] = {'a',    'b',  ' ',    ' ',    ' ',    '-',    '|',    '\x82',
                           '\xa8', '\t', '\xad', '\xb0', '\xe0', '\xff', '\x07', '\x1b'};
  std::mt19937 random(20261225);
  int declined = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 128, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    Buffered buffered(text);
    const text::ClassifiedLine line = buffered.Classified();
    const std::size_t from = random() % 2 == 0 ? 0 : 33;
    const std::string pending(random() % 3 == 0 ? text::Line::kCapacity - random() % 130 : random() % 80, 'p');
    const bool withSpace = random() % 2 == 0;

    text::Line expected(pending);
    if (from < text.size()) AppendCleaned(std::string_view(text).substr(from), expected, withSpace);
    text::Line into(pending);
    const std::size_t first = SkipLeading(line, from);
    if (AppendCleanedShort(line, first, into, withSpace)) {
      ASSERT_EQ(into.view(), expected.view()) << '"' << text << "\" from " << from << " after " << pending.size();
    } else {
      ++declined;
      ASSERT_EQ(into.view(), pending);
      ASSERT_GT(pending.size() + (withSpace ? 1 : 0) + text.size() - first, text::Line::kCapacity);
    }
  }
  EXPECT_GT(declined, 0);
}

}  // namespace
}  // namespace listhop::reformat
