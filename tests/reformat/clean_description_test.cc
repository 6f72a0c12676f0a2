#include "reformat/clean_description.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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
      {"A\ttool\x01\x1f" "x", "A tool x"},
      {"A \t tool", "A tool"},
      {"word \xb3 word", "word word"},   // a box-drawing frame between words
      {"\xc4\xc4\xc4\xc4\xc4", ""},       // a separator line drawn with boxes
      {"ends in |", "ends in |"},
      {"ends in | ", "ends in |"},
      {"in|side", "in|side"},
      {"keep \x7f and \x80\xa8 and \xe0\xef \xf6 \xfb\xfd", "keep \x7f and \x80\xa8 and \xe0\xef \xf6 \xfb\xfd"},
      {"gone\xff" "after", "gone after"},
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

TEST(CleanDescriptionTest, RetainsExactly160Codes) {
  int retained = 0;
  for (bool kept : RetainedCharacters) retained += kept ? 1 : 0;
  EXPECT_EQ(retained, 160);
  for (int c : {0, 31, 169, 170, 174, 175, 176, 223, 240, 245, 247, 250, 254, 255}) {
    EXPECT_FALSE(RetainedCharacters[static_cast<std::size_t>(c)]) << c;
  }
  for (int c : {32, 126, 127, 128, 168, 171, 173, 224, 239, 246, 251, 253}) {
    EXPECT_TRUE(RetainedCharacters[static_cast<std::size_t>(c)]) << c;
  }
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

}  // namespace
}  // namespace listhop::reformat
