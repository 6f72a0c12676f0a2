/*
 * Pins down which texts ReadWholeNumber accepts, the value each gives, and the position reported
 * for a refused one.
 */
#include "text/read_whole_number.h"

#include <gtest/gtest.h>

namespace listhop::text {
namespace {

TEST(ReadWholeNumberTest, Table) {
  struct Case {
    const char* text;
    bool ok;
    // Hexadecimal keeps its low 32 bits, so $FFFFFFFF is -1 and $123456789 loses its leading 1,
    // while decimal 2147483648 is refused.
    std::int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"   512", true, 512},
      {"+5", true, 5},
      {"-5", true, -5},
      {"+0", true, 0},
      {"+000", true, 0},
      {"-0", false, 0},
      {"-000", false, 0},
      {"$50", true, 80},
      {"$ff", true, 255},
      {"-$A", true, -10},
      {"$FFFFFFFF", true, -1},
      {"$123456789", true, 0x23456789},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"99999999999", false, 0},
      {"12 ", false, 0},
      {" 12", true, 12},
      {"\t12", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"1,234", false, 0},
      {"12a", false, 0},
      {"$G", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : cases) {
    WholeNumber n = ReadWholeNumber(c.text);
    EXPECT_EQ(n.ok(), c.ok) << '"' << c.text << '"';
    // Compared for refused texts too: they must give 0, not the digits read so far, such as the 12
    // of "12a".
    EXPECT_EQ(n.value, c.value) << '"' << c.text << '"';
  }
}

TEST(ReadWholeNumberTest, ErrorPositionNamesTheFirstBadCharacter) {
  EXPECT_EQ(ReadWholeNumber("12a4").errorPosition, 3u);
  EXPECT_EQ(ReadWholeNumber("80 ").errorPosition, 3u);
  // Positions count from 1, and text that ends too early gives its length plus one: 1 here, 4 for
  // three blanks.
  EXPECT_EQ(ReadWholeNumber("").errorPosition, 1u);
  EXPECT_EQ(ReadWholeNumber("   ").errorPosition, 4u);
  EXPECT_EQ(ReadWholeNumber("x").errorPosition, 1u);
}

}  // namespace
}  // namespace listhop::text
