/*
 * Checks how the MARGIN, NOSTRIP and prefix settings are read, each from a table that pairs input
 * text with its expected result. The two environment tests set their variable through a guard that
 * lives for one loop pass, so no case sees the value of the one before. The prefix cases call the
 * parser directly and compare the two blank runs and the total length it hands back.
 */
#include "driver/settings.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

namespace listhop::driver {
namespace {

struct ScopedEnv {
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Unsets rather than restores, so a value the test process started with is gone after the first
  // case.
  ~ScopedEnv() { unsetenv(name_); }
  const char* name_;
};

// Numbers wrap at 256 before the range check: 335 becomes 79 and -181 becomes 75.
TEST(SettingsTest, ReadMargin) {
  struct Case {
    const char* value;
    int margin;
  } cases[] = {
      {nullptr, 78}, {"80", 80}, {"47", 47}, {"46", 78},   {"125", 125}, {"126", 78},
      {"0", 78},     {"abc", 78}, {" 80", 80}, {"80 ", 78}, {"$50", 80},  {"335", 79},
      {"", 78},      {"-178", 78}, {"-181", 75},
  };
  for (const Case& c : cases) {
    ScopedEnv env("MARGIN", c.value);
    EXPECT_EQ(ReadMargin(), c.margin) << (c.value ? c.value : "(unset)");
  }
}

TEST(SettingsTest, NoStripIsExactlyTrue) {
  struct Case {
    const char* value;
    bool noStrip;
  } cases[] = {{"true", true}, {"TRUE", false}, {"true ", false}, {" true", false}, {"1", false}, {nullptr, false}};
  for (const Case& c : cases) {
    ScopedEnv env("NOSTRIP", c.value);
    EXPECT_EQ(NoStripFromEnvironment(), c.noStrip) << (c.value ? c.value : "(unset)");
  }
}

// The length is both blank runs plus the bar: 31:2 gives 31 + 2 + 1 = 34. The 12345 wraps to 57.
TEST(SettingsTest, ParsePipes) {
  struct Case {
    const char* parameter;
    bool ok;
    std::size_t pre, post, length;
  } cases[] = {
      {"1:1", true, 1, 1, 3},    {"3", true, 3, 1, 5},      {"257", true, 1, 1, 3},   {"10:100", true, 10, 10, 21},
      {"$A:$B", true, 10, 11, 22}, {"+5", true, 5, 1, 7},   {"78", true, 78, 1, 80},  {"78:78", true, 78, 78, 157},
      {"31:2", true, 31, 2, 34}, {"0", false, 0, 0, 0},     {"79", false, 0, 0, 0},   {"2:0", false, 0, 0, 0},
      {"-5", false, 0, 0, 0},    {"abc", false, 0, 0, 0},   {"5:", false, 0, 0, 0},   {":5", false, 0, 0, 0},
      {"1:2:3", false, 0, 0, 0}, {"", false, 0, 0, 0},      {"1: 2", true, 1, 2, 4},  {"12345:6", true, 57, 1, 59},
  };
  for (const Case& c : cases) {
    text::Line pre(" "), post(" ");
    std::uint8_t length = 0;
    ASSERT_EQ(ParsePipes(c.parameter, pre, post, length), c.ok) << c.parameter;
    if (!c.ok) continue;
    EXPECT_EQ(pre.view(), std::string(c.pre, ' ')) << c.parameter;
    EXPECT_EQ(post.view(), std::string(c.post, ' ')) << c.parameter;
    EXPECT_EQ(length, c.length) << c.parameter;
  }
}

}  // namespace
}  // namespace listhop::driver
