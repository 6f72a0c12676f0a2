// The command line, the settings and their reports, and filter mode, run
// through the built binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

using namespace std::string_literals;

// No list is found under this path, so a run whose settings are accepted ends at the file search
// with code 3.
const char kNoSuchList[] = "/nonexistent-listhop-dir/none.lst";

TEST(CliTest, WrongParameterCountPrintsUsage) {
  RunResult none = RunListhop({});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, UsageReport());
  EXPECT_EQ(none.err, "");
  RunResult three = RunListhop({"a.lst", "1:1", "extra"});
  EXPECT_EQ(three.exitCode, 0);
  EXPECT_EQ(three.out, UsageReport());
  EXPECT_TRUE(three.err.starts_with("listhop: 3 words given;")) << three.err;
}

// The prefix is parsed first (code 2), then the width is checked (code 1), and files are searched
// last (code 3), so code 3 here means that both settings passed. The width is the margin less the
// prefix length, which is both blank runs plus one for the bar. With the default margin of 78,
// 31:2 leaves 78 - 34 = 44 and passes, while 32:2 leaves 43 and fails. Prefix 78 leaves 78 - 80 =
// -2, which must count as too narrow and not wrap to a large positive number.
TEST(CliTest, SettingsErrorsInOrder) {
  const std::string bad = ErrorReport("The second parameter is NOT a valid numeric!");
  const std::string narrow = ErrorReport("The difference between the right and left margins must be 44 or greater.");
  const std::string none = ErrorReport("No files found.  First parameter must be a valid file specification.");
  struct Case {
    const char* margin;  // nullptr: unset
    const char* prefix;  // nullptr: no second parameter
    int exitCode;
    // Refers to one of the three reports above, which must outlive the table.
    const std::string& out;
  } cases[] = {
      {nullptr, nullptr, 3, none},  {"abc", nullptr, 3, none},  {"46", "40", 1, narrow},
      {nullptr, "0", 2, bad},       {nullptr, "79", 2, bad},    {nullptr, "257", 3, none},
      {nullptr, "-5", 2, bad},      {nullptr, "5:", 2, bad},    {nullptr, ":5", 2, bad},
      {nullptr, "10:100", 3, none}, {nullptr, "1:2:3", 2, bad}, {nullptr, "$A:$B", 3, none},
      {nullptr, "+5", 3, none},     {nullptr, "x:0", 2, bad},   {nullptr, "31:2", 3, none},
      {nullptr, "32:2", 1, narrow}, {nullptr, "78", 1, narrow}, {"124", "78", 3, none},
      {"47", "1:1", 3, none},       {"47", "2:1", 1, narrow},   {"$50", "33:2", 3, none},
      {"$50", "33:3", 1, narrow},   {"335", "33:1", 3, none},   {"335", "33:2", 1, narrow},
      {"126", "32:2", 1, narrow},   {" 80", "33:2", 3, none},   {"80 ", "33:2", 1, narrow},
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

// A CR LF, a lone CR and a lone LF each become one CR LF, and a last line without an end gets one.
// Lines outside a file entry keep their indent, tabs and high bytes. NUL passes too, where a run
// in place would refuse the file; the s suffix keeps the literals from ending at it.
TEST(CliTest, FilterModeRewritesLineEndsOnly) {
  RunResult r =
      RunListhop({"-"}, {.input = "Title line\r\nCR only\rLF only\nNUL\0 and TAB\t\xb3\r\n\r\n   indented\r\nlast"s});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Title line\r\nCR only\r\nLF only\r\nNUL\0 and TAB\t\xb3\r\n\r\n   indented\r\nlast\r\n"s);
  EXPECT_EQ(r.err, "");
}

// An end mark between two lists comes out as an empty line, while the marks at the very end leave
// nothing behind.
TEST(CliTest, FilterModeKeepsTextBehindAnOldEndMark) {
  RunResult r = RunListhop({"-"}, {.input = "first list\r\n\x1a"
                                            "second list\r\n\x1a\x1a"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "first list\r\n\r\nsecond list\r\n");
}

TEST(CliTest, FilterModeAppliesTheSettings) {
  const std::string entry =
      "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists, with a well-known\r\n"
      "                               | command-line interface.\r\n"
      "                               | Uploaded by: Joe\r\n";
  // The text of the first line ends in column 75, and the next word would pass 78, so it moves
  // down behind the 31 blanks. NOSTRIP is not given, so the uploader line is dropped.
  RunResult r = RunListhop({"-", "31:1"}, {.env = {{"MARGIN", "78"}}, .input = entry});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists, with a\r\n"
            "                               | well-known command-line interface.\r\n");

  // With stripping off, the uploader line joins the description and is wrapped like the rest. The
  // second line is exactly 50 wide after "command", so the break falls before the hyphen. Without
  // a second parameter the prefix is one blank on each side of the bar.
  RunResult kept = RunListhop({"-"}, {.env = {{"NOSTRIP", "true"}, {"MARGIN", "50"}}, .input = entry});
  EXPECT_EQ(kept.out,
            "FOOBAR.ZIP        512  04-10-96  Handy tool to\r\n"
            " | sort and merge lists, with a well-known command\r\n"
            " | -line interface. Uploaded by: Joe\r\n");
}

// Standard output carries the list in filter mode, so the report must go to standard error and
// leave the output empty. A line that names the rejected number and its range follows the report.
TEST(CliTest, FilterModeReportsOnStandardError) {
  RunResult r = RunListhop({"-", "0"}, {.input = "x\r\n"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ErrorReport("The second parameter is NOT a valid numeric!") +
                       "listhop: the second parameter '0': '0' is outside 1 to 78\n");
}

// A NOSTRIP that looks meant as yes, or a LISTHOP_LOCK_WAIT that cannot be
// used, changes nothing of the run but one line each on standard error.
TEST(CliTest, UnusableEnvironmentValuesAreSaid) {
  const std::string entry =
      "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists.\r\n"
      "                               | Uploaded by: Joe\r\n";
  // The first line has 68 characters and fits the default margin, so the missing uploader line is
  // the only change. That shows stripping stayed on even for NOSTRIP values such as TRUE and yes.
  const std::string stripped = "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists.\r\n";
  const std::string waited = "; the default wait of 10 minutes is used\n";
  struct Case {
    const char* name;
    const char* value;
    std::string err;
  } cases[] = {
      {"NOSTRIP", "TRUE", "listhop: NOSTRIP 'TRUE' is not exactly 'true'; the info lines are stripped\n"},
      {"NOSTRIP", "yes", "listhop: NOSTRIP 'yes' is not exactly 'true'; the info lines are stripped\n"},
      {"NOSTRIP", "false", ""},
      {"LISTHOP_LOCK_WAIT", "5m", "listhop: LISTHOP_LOCK_WAIT '5m' is not a whole number of seconds" + waited},
      {"LISTHOP_LOCK_WAIT", "0", "listhop: LISTHOP_LOCK_WAIT '0' is outside 1 to 86400 seconds" + waited},
      {"LISTHOP_LOCK_WAIT", "30", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Each case needs a fresh list, since the run before has already stripped its own.
    ScratchDir dir;
    WriteFile(dir.path / "dir1.lst", entry);
    RunResult r = RunListhop({(dir.path / "dir1.lst").string()}, {.env = {{c.name, c.value}}});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(dir.path / "dir1.lst"), stripped);
  }
}

// MARGIN is out of range here to show that help answers without a word about the settings.
TEST(CliTest, HelpPrintsUsageAndSummary) {
  for (const char* option : {"--help", "-h"}) {
    RunResult r = RunListhop({option}, {.env = {{"MARGIN", "20"}}});
    EXPECT_EQ(r.exitCode, 0) << option;
    EXPECT_EQ(r.err, "") << option;
    // Must stop the loop on a mismatch: with output shorter than the usage report, the substr
    // below would throw.
    ASSERT_EQ(r.out.substr(0, UsageReport().size()), UsageReport()) << option;
    std::string summary = r.out.substr(UsageReport().size());
    for (const char* word : {"\"-\"", "MARGIN", "47 to 125", "NOSTRIP", "1 to 78", "203", "listhop(1)"}) {
      EXPECT_NE(summary.find(word), std::string::npos) << option << " lacks " << word;
    }
    EXPECT_EQ(summary.find("Error encountered:"), std::string::npos) << option;
  }
}

TEST(CliTest, VersionPrintsNameAndVersion) {
  RunResult r = RunListhop({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  // The whole output has to match, but any three numbers do, so a new version does not break the
  // test.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("listhop [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
  EXPECT_EQ(r.err, "");
}

// Only a single parameter asks for information; otherwise the words are a
// file specification and a prefix as always.
TEST(CliTest, InformationOptionsOnlyAlone) {
  const std::string none = ErrorReport("No files found.  First parameter must be a valid file specification.");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  } cases[] = {
      {{"--help", "1:1"}, 3, none},
      {{"--version", "1:1"}, 3, none},
      {{"--help", "1:1", "x"}, 0, UsageReport()},
      {{"--HELP"}, 3, none},
      {{"-help"}, 3, none},
      {{"--version "}, 3, none},
  };
  // The runs start in an empty directory, so an option word taken as a file specification finds
  // nothing and gives code 3. Another case, a single dash or a trailing blank is enough to make it
  // such a word.
  ScratchDir dir;
  for (const Case& c : cases) {
    RunResult r = RunListhop(c.args, {.workingDirectory = dir.path});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " with " << c.args.size() << " parameters";
    EXPECT_EQ(r.out, c.out) << c.args[0] << " with " << c.args.size() << " parameters";
  }
}

TEST(CliTest, InformationOnAClosedOutputFails) {
  for (const char* option : {"--help", "--version"}) {
    RunResult r = RunListhop({option}, {.standardOutput = StandardOutput::kClosed});
    EXPECT_EQ(r.exitCode, 7) << option;
  }
}

// An unquoted "*.lst" reaches listhop as the names it matched: the report
// stays as it is, and one line on standard error says to quote the pattern.
TEST(CliTest, ExpandedWildcardGetsAHint) {
  const std::string bad = ErrorReport("The second parameter is NOT a valid numeric!");
  const std::string hint = "listhop: the shell seems to have expanded a wildcard; quote it, as in: listhop '*.lst'\n";
  ScratchDir dir;
  const std::string list = "FOOBAR.ZIP        512  04-10-96  A tool.\r\n";
  for (const char* name : {"a.lst", "b.lst", "c.lst", "5"}) WriteFile(dir.path / name, list);
  std::filesystem::create_directory(dir.path / "sub");
  // With two words, only the second has to name something that exists: none.lst with b.lst is
  // still hinted. With three, a missing first or second word is enough to drop the hint. A
  // directory counts as a match, as a pattern can expand to one. Filter mode gets no hint.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const std::string out;
    bool hinted;
  } cases[] = {
      {{"a.lst", "b.lst", "c.lst"}, 0, UsageReport(), true},
      {{"a.lst", "sub", "c.lst"}, 0, UsageReport(), true},
      {{"a.lst", "b.lst"}, 2, bad, true},
      {{"none.lst", "b.lst"}, 2, bad, true},
      {{"a.lst", "missing", "c.lst"}, 0, UsageReport(), false},
      {{"missing", "b.lst", "c.lst"}, 0, UsageReport(), false},
      {{"a.lst", "missing"}, 2, bad, false},
      {{"-", "b.lst"}, 2, "", false},
  };
  for (const Case& c : cases) {
    RunResult r = RunListhop(c.args, {.workingDirectory = dir.path});
    // Every case needs at least two words, as the second is read unchecked.
    std::string label = c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : "");
    EXPECT_EQ(r.exitCode, c.exitCode) << label;
    EXPECT_EQ(r.out, c.out) << label;
    // Compares the end only, because other messages may come before the hint, such as the count of
    // words given.
    EXPECT_EQ(r.err.ends_with(hint), c.hinted) << label << ": " << r.err;
  }
  EXPECT_EQ(ReadFile(dir.path / "a.lst"), list);

  // A second name that reads as a prefix is a prefix: no hint, and the run goes on.
  RunResult r = RunListhop({"a.lst", "5"}, {.workingDirectory = dir.path});
  // A file named 5 exists, yet the word parses as a prefix of 5 and 1 blanks, which leaves 78 - 7
  // = 71 columns. Parsing decides, and the existing file does not matter.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace listhop::testing
