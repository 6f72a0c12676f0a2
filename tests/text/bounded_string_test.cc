#include "text/bounded_string.h"

#include <gtest/gtest.h>

#include <string>

namespace listhop::text {
namespace {

TEST(BoundedStringTest, CutsWhatDoesNotFit) {
  BoundedString<5> s("abcdefgh");
  EXPECT_EQ(s.view(), "abcde");
  s.Assign("xy");
  s.Append("12345");
  EXPECT_EQ(s.view(), "xy123");
  s.Append('z');
  EXPECT_EQ(s.view(), "xy123");

  Line full(std::string(300, 'q'));
  EXPECT_EQ(full.size(), 255u);
}

TEST(BoundedStringTest, SubstrClipsStartAndCount) {
  const Line s("abcdef");
  struct Case {
    long start, count;
    const char* expected;
  } cases[] = {
      {1, 3, "abc"}, {0, 2, "ab"}, {-4, 2, "ab"}, {3, -1, ""}, {3, 0, ""},
      {5, 10, "ef"}, {6, 1, "f"},  {7, 1, ""},    {200, 5, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Substr(c.start, c.count).view(), c.expected) << c.start << "," << c.count;
  }
}

TEST(BoundedStringTest, PosFindsFirstOccurrenceByteForByte) {
  const Line s("Files: (Files: files");
  EXPECT_EQ(s.Pos("Files: "), 1u);
  EXPECT_EQ(s.Pos("(Files: "), 8u);
  EXPECT_EQ(s.Pos("files"), 16u);
  EXPECT_EQ(s.Pos("FILES"), 0u);
  EXPECT_EQ(s.Pos(""), 0u);
}

TEST(BoundedStringTest, DeleteClipsAtTheEnd) {
  Line s("abcdef");
  s.Delete(2, 2);
  EXPECT_EQ(s.view(), "adef");
  s.Delete(3, 100);
  EXPECT_EQ(s.view(), "ad");
  s.Delete(5, 1);
  EXPECT_EQ(s.view(), "ad");
}

TEST(BoundedStringTest, CopiesHoldExactlyTheirCharacters) {
  const Line longer("a longer text");
  const Line shorter("short");
  Line copy(longer);
  EXPECT_EQ(copy.view(), "a longer text");
  copy = shorter;
  EXPECT_EQ(copy.view(), "short");
  copy.Append("!");
  EXPECT_EQ(copy.view(), "short!");
  EXPECT_EQ(shorter.view(), "short");
  Line& same = copy;
  copy = same;
  EXPECT_EQ(copy.view(), "short!");
  Line empty;
  copy = empty;
  EXPECT_TRUE(copy.empty());
  Line full(std::string(255, 'x'));
  Line fullCopy = full;
  EXPECT_EQ(fullCopy.view(), std::string(255, 'x'));
}

TEST(BoundedStringTest, HoldsEveryByteValue) {
  std::string all;
  for (int c = 0; c < 255; ++c) all += static_cast<char>(c);
  Line s(all);
  EXPECT_EQ(s.view(), all);
  EXPECT_EQ(s.At(1), 0u);
  EXPECT_EQ(s.At(255), 254u);
}

}  // namespace
}  // namespace listhop::text
