#include "text/bounded_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

// Appends are copied in blocks whose last one overlaps the one before:
// every size behind every start, each byte where it belongs and none
// written past the end. A source held on the heap at its exact size shows
// a read past its end under the address sanitizer.
TEST(BoundedStringTest, AppendCopiesEveryByteAndNoMore) {
  for (std::size_t before = 0; before < 20; ++before) {
    for (std::size_t size = 0; size <= 70; ++size) {
      std::string text(size, ' ');
      for (std::size_t k = 0; k < size; ++k) text[k] = static_cast<char>('A' + k % 50);
      const std::unique_ptr<char[]> source = std::make_unique<char[]>(size);
      std::memcpy(source.get(), text.data(), size);
      BoundedString<100> s;
      std::memset(s.chars, '#', sizeof s.chars);
      s.Assign(std::string(before, '.'));
      s.Append(std::string_view(source.get(), size));
      ASSERT_EQ(s.view(), std::string(before, '.') + text) << before << " + " << size;
      for (std::size_t k = s.size(); k < s.kCapacity; ++k) ASSERT_EQ(s.chars[k], '#') << before << " + " << size;
    }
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
