// The command line, the settings and their reports, and filter mode, run
// through the built binary.
#include <gtest/gtest.h>

#include <string>

#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

using namespace std::string_literals;

const char kNoSuchList[] = "/nonexistent-listhop-dir/none.lst";

TEST(CliTest, WrongParameterCountPrintsUsage) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a.lst", "1:1", "extra"}}) {
    RunResult r = RunListhop(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, UsageReport());
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliTest, SettingsErrorsInOrder) {
  const std::string bad = ErrorReport("The second parameter is NOT a valid numeric!");
  const std::string narrow = ErrorReport("The difference between the right and left margins must be 44 or greater.");
  const std::string none = ErrorReport("No files found.  First parameter must be a valid file specification.");
  struct Case {
    const char* margin;  // nullptr: unset
    const char* prefix;  // nullptr: no second parameter
    int exitCode;
    const std::string& out;
  } cases[] = {
      {nullptr, nullptr, 3, none}, {"abc", nullptr, 3, none},   {"46", "40", 1, narrow},
      {nullptr, "0", 2, bad},      {nullptr, "79", 2, bad},     {nullptr, "257", 3, none},
      {nullptr, "-5", 2, bad},     {nullptr, "5:", 2, bad},     {nullptr, ":5", 2, bad},
      {nullptr, "10:100", 3, none}, {nullptr, "1:2:3", 2, bad}, {nullptr, "$A:$B", 3, none},
      {nullptr, "+5", 3, none},    {nullptr, "x:0", 2, bad},    {nullptr, "31:2", 3, none},
      {nullptr, "32:2", 1, narrow}, {nullptr, "78", 1, narrow}, {"124", "78", 3, none},
      {"47", "1:1", 3, none},      {"47", "2:1", 1, narrow},    {"$50", "33:2", 3, none},
      {"$50", "33:3", 1, narrow},  {"335", "33:1", 3, none},    {"335", "33:2", 1, narrow},
      {"126", "32:2", 1, narrow},  {" 80", "33:2", 3, none},    {"80 ", "33:2", 1, narrow},
      {nullptr, "40", 1, narrow},
  };
  for (const Case& c : cases) {
    RunOptions options;
    if (c.margin != nullptr) options.env["MARGIN"] = c.margin;
    std::vector<std::string> args = {kNoSuchList};
    if (c.prefix != nullptr) args.push_back(c.prefix);
    RunResult r = RunListhop(args, options);
    std::string label = std::string("MARGIN=") + (c.margin ? c.margin : "-") + " prefix=" + (c.prefix ? c.prefix : "-");
    EXPECT_EQ(r.exitCode, c.exitCode) << label;
    EXPECT_EQ(r.out, c.out) << label;
  }
}

TEST(CliTest, FilterModeRewritesLineEndsOnly) {
  RunResult r = RunListhop({"-"}, {.input = "Title line\r\nCR only\rLF only\nNUL\0 and TAB\t\xb3\r\n\r\n   indented\r\nlast"s});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Title line\r\nCR only\r\nLF only\r\nNUL\0 and TAB\t\xb3\r\n\r\n   indented\r\nlast\r\n"s);
  EXPECT_EQ(r.err, "");
}

TEST(CliTest, FilterModeKeepsTextBehindAnOldEndMark) {
  RunResult r = RunListhop({"-"}, {.input = "first list\r\n\x1a" "second list\r\n\x1a\x1a"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "first list\r\n\r\nsecond list\r\n");
}

TEST(CliTest, FilterModeAppliesTheSettings) {
  const std::string entry =
      "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists, with a well-known\r\n"
      "                               | command-line interface.\r\n"
      "                               | Uploaded by: Joe\r\n";
  RunResult r = RunListhop({"-", "31:1"}, {.env = {{"MARGIN", "78"}}, .input = entry});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists, with a\r\n"
            "                               | well-known command-line interface.\r\n");

  RunResult kept = RunListhop({"-"}, {.env = {{"NOSTRIP", "true"}, {"MARGIN", "50"}}, .input = entry});
  EXPECT_EQ(kept.out,
            "FOOBAR.ZIP        512  04-10-96  Handy tool to\r\n"
            " | sort and merge lists, with a well-known command\r\n"
            " | -line interface. Uploaded by: Joe\r\n");
}

TEST(CliTest, FilterModeReportsOnStandardError) {
  RunResult r = RunListhop({"-", "0"}, {.input = "x\r\n"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ErrorReport("The second parameter is NOT a valid numeric!"));
}

}  // namespace
}  // namespace listhop::testing
