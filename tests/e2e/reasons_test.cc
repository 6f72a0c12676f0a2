// The line on standard error that says why a run stopped with code 1, 2 or
// 3, the hints for mistakes the report does not name, and write failures of
// runs that touch no file. The report on standard output and the exit code
// stay as they always were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;

const std::string kNoFiles = "No files found.  First parameter must be a valid file specification.";
const std::string kBadNumber = "The second parameter is NOT a valid numeric!";
const std::string kNarrow = "The difference between the right and left margins must be 44 or greater.";
// One file entry, which a rewrite leaves as it is.
const std::string kList = "FOOBAR.ZIP        512  04-10-96  A tool.\r\n";

TEST(ReasonsTest, EachCauseOfNoFileFound) {
  ScratchDir scratch;
  const std::string d = fs::canonical(scratch.path).string();
  fs::create_directory(d + "/lists");
  WriteFile(d + "/lists/real.lst", kList);
  WriteFile(d + "/lists/.hidden.lst", kList);
  WriteFile(d + "/lists/LSTHPTMP.DST", kList);
  fs::create_symlink("real.lst", d + "/lists/link.lst");
  ASSERT_EQ(mkfifo((d + "/lists/fifo.lst").c_str(), 0644), 0);
  fs::create_directories(d + "/subdirs/one");
  fs::create_directories(d + "/locked");
  struct Case {
    std::string parameter;
    std::string reason;
    // The call on the directory that the fault library refuses, and its
    // errno: the open, or its third read, after some names were found.
    std::string refused = "";
    std::string error = "";
    std::string refusedPath = "";  // else the directory of the parameter
  } cases[] = {
      {d + "/missing/*.lst", "listhop: " + d + "/missing: no such directory"},
      {d + "/lists/real.lst/x", "listhop: " + d + "/lists/real.lst: not a directory"},
      {d + "/lists/real.lst/x/y.lst", "listhop: " + d + "/lists/real.lst: not a directory"},
      // The directory reached, opened for reading through its handle.
      {d + "/locked/*.lst", "listhop: cannot read directory " + d + "/locked: Permission denied", "open", "EACCES",
       d + "/locked/."},
      {d + "/lists/*.lst", "listhop: cannot read directory " + d + "/lists: Input/output error", "readdir", "EIO"},
      {d + "/lists/nosuch.lst", "listhop: " + d + "/lists/nosuch.lst: no such file or directory"},
      {d + "/lists/link.lst",
       "listhop: " + d + "/lists/link.lst is a symbolic link: lists are taken as regular files only"},
      {d + "/lists/fifo.lst",
       "listhop: " + d + "/lists/fifo.lst is not a regular file: lists are taken as regular files only"},
      {d + "/lists/.hidden.lst", "listhop: " + d + "/lists/.hidden.lst begins with a dot: such files are never taken"},
      {d + "/lists/LSTHPTMP.DST",
       "listhop: " + d + "/lists/LSTHPTMP.DST bears the name of a work file of listhop: never taken as a list"},
      {d + "/lists/*.LZH", "listhop: no regular file in " + d + "/lists matches *.LZH"},
      {d + "/subdirs", "listhop: no regular file in " + d + "/subdirs matches *.*"},
      {d + "/lists/DIR*",
       "listhop: no regular file in " + d +
           "/lists matches DIR*: a pattern without an extension takes only names without one, *.* takes every name"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    if (!c.refused.empty()) {
      options.preload = LISTHOP_FAULT_LIBRARY;
      options.env = {{"LISTHOP_FAULT_CALL", c.refused},
                     {"LISTHOP_FAULT_PATH",
                      c.refusedPath.empty() ? c.parameter.substr(0, c.parameter.rfind('/')) + "*" : c.refusedPath},
                     {"LISTHOP_FAULT_ERRNO", c.error},
                     {"LISTHOP_FAULT_NTH", c.refused == "open" ? "1" : "3"}};
    }
    RunResult r = RunListhop({c.parameter}, options);
    EXPECT_EQ(r.exitCode, 3) << c.parameter;
    EXPECT_EQ(r.out, ErrorReport(kNoFiles)) << c.parameter;
    EXPECT_EQ(r.err, c.reason + "\n") << c.parameter;
  }
  EXPECT_EQ(ReadFile(d + "/lists/real.lst"), kList);
}

// Each mistake gets the line that names it, and no other hint.
TEST(ReasonsTest, MistakesGetTheRightHint) {
  ScratchDir dir;
  for (const char* name : {"radio.lst", "a.lst", "b.lst"}) WriteFile(dir.path / name, kList);
  const std::string findHint =
      "listhop: 3 words given; listhop takes one list, directory or quoted wildcard and a prefix. For many lists: "
      "find DIR -type f -iname '*.lst' -print0 | xargs -0 -r -I{} listhop {}\n";
  const std::string quoteHint =
      "listhop: the shell seems to have expanded a wildcard; quote it, as in: listhop '*.lst'\n";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--", "radio.lst"},
       2,
       ErrorReport(kBadNumber),
       "listhop: listhop takes no \"--\": give the list first (a name that begins with \"-\" as ./NAME)\n"},
      {{"-v"}, 3, ErrorReport(kNoFiles), "listhop: there is no option -v, see listhop --help\n"},
      {{"--margin", "60"},
       1,
       ErrorReport(kNarrow),
       "listhop: there is no option --margin; the margin is set in the environment: MARGIN=60 listhop FILE\n"},
      {{"radio.lst", "--margin=72"},
       2,
       ErrorReport(kBadNumber),
       "listhop: there is no option --margin=72; the margin is set in the environment: MARGIN=72 listhop FILE\n"},
      {{"--nostrip", "radio.lst"},
       2,
       ErrorReport(kBadNumber),
       "listhop: there is no option --nostrip; info lines are kept through the environment: NOSTRIP=true listhop "
       "FILE\n"},
      {{"--help", "1:1"},
       3,
       ErrorReport(kNoFiles),
       "listhop: --help is answered only as the one parameter: listhop --help\n"},
      {{"-help"}, 3, ErrorReport(kNoFiles), "listhop: there is no option -help, see listhop --help\n"},
      {{"-H"}, 3, ErrorReport(kNoFiles), "listhop: there is no option -H, see listhop --help\n"},
      {{"--HELP", "1:1"}, 3, ErrorReport(kNoFiles), "listhop: there is no option --HELP, see listhop --help\n"},
      {{"---"}, 3, ErrorReport(kNoFiles), "listhop: there is no option ---, see listhop --help\n"},
      {{"31:1", "."},
       2,
       ErrorReport(kBadNumber),
       "listhop: the second parameter '.' is not a number\n"
       "listhop: the file specification comes first, the prefix second: listhop . 31:1\n"},
      {{"31:1", "*.lst"},
       2,
       ErrorReport(kBadNumber),
       "listhop: the second parameter '*.lst' is not a number\n"
       "listhop: the file specification comes first, the prefix second: listhop '*.lst' 31:1\n"},
      {{"radio.lst", "a.lst", "b.lst"}, 0, UsageReport(), findHint + quoteHint},
      {{"radio.lst", "1:1", "x"}, 0, UsageReport(), findHint},
      {{"radio.lst", "abc"}, 2, ErrorReport(kBadNumber), "listhop: the second parameter 'abc' is not a number\n"},
      {{"radio.lst", "a.lst"},
       2,
       ErrorReport(kBadNumber),
       "listhop: the second parameter 'a.lst' is not a number\n" + quoteHint},
  };
  for (const Case& c : cases) {
    RunResult r = RunListhop(c.args, {.workingDirectory = dir.path});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  EXPECT_EQ(ReadFile(dir.path / "radio.lst"), kList);

  // A word that names a file is a file, whatever it begins with.
  WriteFile(dir.path / "-v", kList);
  RunResult r = RunListhop({"-v"}, {.workingDirectory = dir.path});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.err, "");
  // So does a dangling symbolic link, which the shell expands as any name.
  fs::create_symlink("nowhere", dir.path / "-w");
  RunResult dangling = RunListhop({"-w"}, {.workingDirectory = dir.path});
  EXPECT_EQ(dangling.exitCode, 3) << dangling.out;
  EXPECT_EQ(dangling.err.find("no option"), std::string::npos) << dangling.err;
}

TEST(ReasonsTest, SettingsReasonsNameTheValuesRead) {
  ScratchDir dir;
  WriteFile(dir.path / "a.lst", kList);
  RunResult narrow = RunListhop({"a.lst", "31:1"}, {.env = {{"MARGIN", "60"}}, .workingDirectory = dir.path});
  EXPECT_EQ(narrow.exitCode, 1);
  EXPECT_EQ(narrow.out, ErrorReport(kNarrow));
  EXPECT_EQ(narrow.err, "listhop: MARGIN 60 and prefix 31:1 (33 columns) leave 27 columns; 44 are needed\n");
  RunResult bad = RunListhop({"a.lst", "x:0"}, {.workingDirectory = dir.path});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.out, ErrorReport(kBadNumber));
  EXPECT_EQ(bad.err, "listhop: the second parameter 'x:0': 'x' before the colon is not a number\n");
  EXPECT_EQ(ReadFile(dir.path / "a.lst"), kList);

  // A MARGIN that cannot be used: one line says so, and the run goes on at 78.
  const std::string entry =
      "FOOBAR.ZIP        512  04-10-96  " + std::string(60, 'x') + " " + std::string(10, 'y') + "\r\n";
  for (const char* margin : {"46", "72x"}) {
    RunResult r = RunListhop({"-"}, {.env = {{"MARGIN", margin}}, .input = entry});
    EXPECT_EQ(r.exitCode, 0) << margin;
    EXPECT_EQ(r.out, RunListhop({"-"}, {.input = entry}).out) << margin;
    EXPECT_TRUE(r.err.starts_with("listhop: MARGIN '" + std::string(margin) + "' is ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("; the default margin 78 is used\n")) << r.err;
  }
}

// Runs `command` in bash; its exit status, 128 + N for signal N.
int Shell(const std::string& command) {
  int status = std::system(("bash -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs that touch no file and cannot write: a reader that went away ends
// them quietly, as it ends "cat" (SIGPIPE, 141 under pipefail); any other
// failure is one line on standard error and code 7.
TEST(ReasonsTest, WriteFailuresOfRunsWithoutFiles) {
  ScratchDir dir;
  const std::string bin = ListhopCommand();
  const std::string err = (dir.path / "err").string();
  std::string big;
  while (big.size() < 4 * 1024 * 1024) big += "FOOBAR.ZIP        512  04-10-96  Handy tool to sort\r\n";
  WriteFile(dir.path / "big.lst", big);

  EXPECT_EQ(Shell("set -o pipefail; " + bin + " - < " + (dir.path / "big.lst").string() + " 2>" + err +
                  " | head -c 10 >/dev/null"),
            141);
  EXPECT_EQ(ReadFile(err), "");

  for (const std::string args : {"--version", "--help", "- < /dev/null"}) {
    EXPECT_EQ(Shell(bin + " " + args + " >/dev/full 2>" + err), 7) << args;
    EXPECT_EQ(ReadFile(err), "listhop: cannot write standard output: No space left on device\n") << args;
  }
  EXPECT_EQ(Shell(bin + " - < " + dir.path.string() + " >/dev/null 2>" + err), 7);
  EXPECT_EQ(ReadFile(err), "listhop: cannot read standard input: Is a directory\n");

  // A report that cannot be written keeps its code and says so after its reason.
  EXPECT_EQ(Shell(bin + " /nonexistent-listhop-dir/x.lst >/dev/full 2>" + err), 3);
  EXPECT_EQ(ReadFile(err),
            "listhop: /nonexistent-listhop-dir: no such directory\n"
            "listhop: cannot write standard output: No space left on device\n");
}

}  // namespace
}  // namespace listhop::testing
