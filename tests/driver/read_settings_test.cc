/*
 * Checks how the settings are read from the environment variables MARGIN and NOSTRIP and from the
 * second parameter, and the exact wording of the messages about unusable values. Each test runs a
 * table of cases; those on the environment set the variable for one case at a time through
 * ScopedEnv. Values and messages are checked together, so a change to a limit or to the reading
 * modulo 256 shows up in both.
 */
#include "driver/read_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace listhop::driver {
namespace {

// Sets an environment variable for one scope, or removes it where `value` is null. The destructor
// removes it too and does not bring back an earlier value. `name_` keeps only the pointer, so the
// name has to outlive the object, as a string literal does.
struct ScopedEnv {
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() { unsetenv(name_); }
  const char* name_;
};

// Each MARGIN gives its margin; one that is set but unusable gives 78 and a
// warning that names it.
TEST(SettingsTest, ReadMargin) {
  const std::string used = "; the default margin 78 is used";
  // Numbers are taken modulo 256 before the range check: 335 - 256 = 79 and -181 + 256 = 75 are
  // usable, while 300 - 256 = 44 is not. "-178" gives 78 as a value of its own, not as the
  // default, hence no warning.
  struct Case {
    const char* value;
    int margin;
    // Stays empty for the rows that expect no warning: MARGIN unset, empty or usable.
    std::string warning = "";
  } cases[] = {
      {nullptr, 78},
      {"", 78},
      {"80", 80},
      {"47", 47},
      {"125", 125},
      {" 80", 80},
      {"$50", 80},
      {"335", 79},
      {"-181", 75},
      {"-178", 78},
      {"46", 78, "MARGIN '46' is outside 47 to 125" + used},
      {"126", 78, "MARGIN '126' is outside 47 to 125" + used},
      {"0", 78, "MARGIN '0' is outside 47 to 125" + used},
      {"-210", 78, "MARGIN '-210' (read as 46, modulo 256) is outside 47 to 125" + used},
      {"300", 78, "MARGIN '300' (read as 44, modulo 256) is outside 47 to 125" + used},
      {"$2E", 78, "MARGIN '$2E' (read as 46) is outside 47 to 125" + used},
      {"abc", 78, "MARGIN 'abc' is not a whole number" + used},
      {"72x", 78, "MARGIN '72x' is not a whole number" + used},
      {"80 ", 78, "MARGIN '80 ' is not a whole number" + used},
  };
  for (const Case& c : cases) {
    ScopedEnv env("MARGIN", c.value);
    // A null pointer must not be streamed into the failure message.
    const char* label = c.value ? c.value : "(unset)";
    EXPECT_EQ(ReadMargin(), c.margin) << label;
    EXPECT_EQ(UnusableMarginWarning(), c.warning.empty() ? "" : "listhop: " + c.warning) << label;
  }
}

// Only exactly "true" keeps the info lines; a value that looks meant as
// yes strips them all the same and says so, one that plainly means no is
// quiet.
TEST(SettingsTest, NoStripIsExactlyTrue) {
  const std::string stripped = "' is not exactly 'true'; the info lines are stripped";
  // The rows differ from "true" by letter case or by one blank at either end, as neither is
  // forgiven.
  struct Case {
    const char* value;
    bool noStrip;
    bool warned;
  } cases[] = {{"true", true, false},   {"TRUE", false, true}, {"true ", false, true},  {" true", false, true},
               {"yes", false, true},    {"1", false, true},    {nullptr, false, false}, {"", false, false},
               {"false", false, false}, {"No", false, false},  {"0", false, false},     {"OFF", false, false}};
  for (const Case& c : cases) {
    ScopedEnv env("NOSTRIP", c.value);
    const char* label = c.value ? c.value : "(unset)";
    EXPECT_EQ(NoStripFromEnvironment(), c.noStrip) << label;
    // The string is built from `c.value` only in rows that expect a warning, and the row with the
    // null pointer is not one of them.
    EXPECT_EQ(NoStripWarning(), c.warned ? "listhop: NOSTRIP '" + std::string(c.value) + stripped : "") << label;
  }
}

TEST(SettingsTest, ParsePipes) {
  // Only the first five characters count: "10:100" is read as "10:10", and "12345:6" as "12345",
  // which is 57 modulo 256 (12345 - 48 * 256). Without a colon the second width is 1.
  struct Case {
    const char* parameter;
    bool ok;
    // The widths of the two runs of blanks, and both plus one column between them: "$A:$B" gives
    // 10 + 11 + 1 = 22. The widest, 78 + 78 + 1 = 157, still fits the 8-bit length.
    std::size_t pre, post, length;
  } cases[] = {
      {"1:1", true, 1, 1, 3},      {"3", true, 3, 1, 5},    {"257", true, 1, 1, 3},  {"10:100", true, 10, 10, 21},
      {"$A:$B", true, 10, 11, 22}, {"+5", true, 5, 1, 7},   {"78", true, 78, 1, 80}, {"78:78", true, 78, 78, 157},
      {"31:2", true, 31, 2, 34},   {"0", false, 0, 0, 0},   {"79", false, 0, 0, 0},  {"2:0", false, 0, 0, 0},
      {"-5", false, 0, 0, 0},      {"abc", false, 0, 0, 0}, {"5:", false, 0, 0, 0},  {":5", false, 0, 0, 0},
      {"1:2:3", false, 0, 0, 0},   {"", false, 0, 0, 0},    {"1: 2", true, 1, 2, 4}, {"12345:6", true, 57, 1, 59},
  };
  for (const Case& c : cases) {
    text::Line pre(" "), post(" ");
    std::uint8_t length = 0;
    ASSERT_EQ(ParsePipes(c.parameter, pre, post, length), c.ok) << c.parameter;
    // The zeros in the refused rows are fillers and are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(pre.view(), std::string(c.pre, ' ')) << c.parameter;
    EXPECT_EQ(post.view(), std::string(c.post, ' ')) << c.parameter;
    EXPECT_EQ(length, c.length) << c.parameter;
  }
}

// Every second parameter that ParsePipes refuses gets a reason that names
// the number that failed and why.
TEST(SettingsTest, BadPipesReason) {
  const std::string start = "listhop: the second parameter ";
  // A number is explained where its text does not show the value: "-5" is 251 modulo 256, "$4F" is
  // 79. The note on the first five characters appears only for longer texts, so "1:2:3" has none
  // and "1:2:3x" does.
  struct Case {
    const char* parameter;
    std::string reason;
  } cases[] = {
      {"abc", "'abc' is not a number"},
      {"", "'' is empty"},
      {"0", "'0': '0' is outside 1 to 78"},
      {"79", "'79': '79' is outside 1 to 78"},
      {"-5", "'-5': '-5' (read as 251, modulo 256) is outside 1 to 78"},
      {"$4F", "'$4F': '$4F' (read as 79) is outside 1 to 78"},
      {"5:", "'5:': nothing after the colon"},
      {":5", "':5': nothing before the colon"},
      {"x:0", "'x:0': 'x' before the colon is not a number"},
      {"2:0", "'2:0': '0' is outside 1 to 78"},
      {"1:2:3", "'1:2:3': '2:3' after the colon is not a number"},
      {"1:2:3x", "'1:2:3x' (its first five characters '1:2:3' are read): '2:3' after the colon is not a number"},
      {"123abc", "'123abc' (its first five characters '123ab' are read): '123ab' is not a number"},
  };
  for (const Case& c : cases) {
    text::Line pre(" "), post(" ");
    std::uint8_t length = 0;
    // The reason is asked for only once the parameter is known to be refused.
    ASSERT_FALSE(ParsePipes(c.parameter, pre, post, length)) << c.parameter;
    EXPECT_EQ(BadPipesReason(c.parameter), start + c.reason) << c.parameter;
  }
}

TEST(SettingsTest, NarrowMarginReasonNamesWhereTheMarginCameFrom) {
  // The columns left are the margin less both widths and one: 60 - (31 + 1 + 1) = 27. An unusable
  // MARGIN such as "46" is reported as the default 78, just like an unset one. In "297:2" the
  // first number is 297 - 256 = 41, so the prefix takes 44 columns and leaves 34.
  struct Case {
    const char* margin;  // nullptr: unset
    const char* parameter;
    std::string reason;
  } cases[] = {
      {"60", "31:1", "MARGIN 60 and prefix 31:1 (33 columns) leave 27 columns; 44 are needed"},
      {nullptr, "40", "the default margin 78 and prefix 40 (42 columns) leave 36 columns; 44 are needed"},
      {"46", "40", "the default margin 78 and prefix 40 (42 columns) leave 36 columns; 44 are needed"},
      {"$50", "33:3", "MARGIN '$50' (80) and prefix 33:3 (37 columns) leave 43 columns; 44 are needed"},
      // How the prefix was read, where its text does not show it.
      {nullptr, "123456",
       "the default margin 78 and prefix 123456 (its first five characters '12345' are read; '12345' read as 57, "
       "modulo 256; 59 columns) leave 19 columns; 44 are needed"},
      {"60", "$1F:1", "MARGIN 60 and prefix $1F:1 ('$1F' read as 31; 33 columns) leave 27 columns; 44 are needed"},
      {nullptr, "297:2",
       "the default margin 78 and prefix 297:2 ('297' read as 41, modulo 256; 44 columns) leave "
       "34 columns; 44 are needed"},
  };
  for (const Case& c : cases) {
    // Has to last until the reason is made: the expected text quotes '$50' as it was written,
    // which the number 80 passed as the margin cannot tell.
    ScopedEnv env("MARGIN", c.margin);
    text::Line pre(" "), post(" ");
    std::uint8_t length = 0;
    // These prefixes are valid in themselves; they are too wide only together with the margin.
    ASSERT_TRUE(ParsePipes(c.parameter, pre, post, length)) << c.parameter;
    EXPECT_EQ(NarrowMarginReason(c.parameter, ReadMargin(), length), "listhop: " + c.reason) << c.parameter;
  }
}

}  // namespace
}  // namespace listhop::driver
