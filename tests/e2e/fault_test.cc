// Every file step of a run made to fail by the preloaded fault library, and
// what the console and the disk show after it: the lists before the failing
// one replaced, the failing one whole under its own name, the lists after it
// untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/text_file.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

// The system's text for an errno given by name, as the fault library takes it.
std::string ErrnoText(const std::string& name) {
  static const std::map<std::string, int> kCodes = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
                                                    {"EXDEV", EXDEV}, {"EPERM", EPERM},   {"ENOENT", ENOENT},
                                                    {"EROFS", EROFS}, {"ENOLCK", ENOLCK}};
  return std::strerror(kCodes.at(name));
}

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

const std::string kFailed = "Error opening, closing, or renaming a file.  Original may be renamed!";

struct Stamp {
  long seconds;
  long nanoseconds;
};
const Stamp kStamps[] = {{820000000, 111}, {830000000, 222222222}, {840000000, 333}};
const char* const kNames[] = {"a.lst", "b.lst", "c.lst"};

Stamp StampOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Three lists in a scratch directory. The middle one, where the faults
// strike, is several times the 64 KiB buffer, so its pass reads and writes
// more than one block; the first one has been replaced by then.
struct ThreeLists {
  ThreeLists() : path(fs::canonical(dir.path).string()) {
    static const std::string kOld[] = {SampleList(1, 2000), SampleList(2, 5 * platform::kTextBufferSize),
                                       SampleList(3, 2000)};
    static const std::string kNew[] = {Reformatted(kOld[0]), Reformatted(kOld[1]), Reformatted(kOld[2])};
    for (int i = 0; i < 3; ++i) {
      oldList[i] = kOld[i];
      newList[i] = kNew[i];
      WriteFile(dir.path / kNames[i], oldList[i]);
      struct timespec times[2] = {{kStamps[i].seconds, 0}, {kStamps[i].seconds, kStamps[i].nanoseconds}};
      utimensat(AT_FDCWD, (dir.path / kNames[i]).c_str(), times, 0);
    }
  }

  // Runs over the three lists with the fault library, which logs its calls.
  // Unless `exchange` is set, as on a file system that cannot exchange two
  // names: the old list gets a second name and the new one is renamed over
  // it.
  RunResult Run(const Env& fault) {
    RunOptions options{.env = fault, .preload = LISTHOP_FAULT_LIBRARY};
    options.env["LISTHOP_FAULT_LOG"] = (logDir.path / "calls").string();
    if (!exchange) options.env["LISTHOP_FAULT_NO_EXCHANGE"] = "1";
    return RunListhop({path + "/*.lst"}, options);
  }

  // The calls on which the library acted, as its log shows them.
  std::vector<std::string> Struck() {
    std::vector<std::string> struck;
    for (const std::string& line : ReadLines(logDir.path / "calls")) {
      if (line.find(" -> ") != std::string::npos) struck.push_back(line);
    }
    return struck;
  }

  std::string Console(const std::string& tail) const {
    return "Listhop found 3 file(s) to process.\n"
           "Wrapping " +
           path +
           "/a.lst, done!\n"
           "Wrapping " +
           path + "/b.lst" + tail;
  }

  ScratchDir dir;
  ScratchDir logDir;
  std::string path;
  bool exchange = false;
  std::string oldList[3];
  std::string newList[3];
};

// Whether two names in `dir` can be exchanged in one step, tried on two
// scratch files there.
bool CanExchangeNames(const fs::path& dir) {
  WriteFile(dir / "exchange.a", "a");
  WriteFile(dir / "exchange.b", "b");
  const bool done =
      renameat2(AT_FDCWD, (dir / "exchange.a").c_str(), AT_FDCWD, (dir / "exchange.b").c_str(), RENAME_EXCHANGE) == 0;
  fs::remove(dir / "exchange.a");
  fs::remove(dir / "exchange.b");
  return done;
}

enum class Console { kSameLine, kNextLine, kNoWrapping, kNoTotal };
enum class Content { kNone, kOld, kNew };

// Where the system cannot copy between two files itself (the portable
// build), the part of a list before its first change goes to the work file
// through the buffer: one write more.
constexpr int kCopyCalls = kLinuxExtensions ? 0 : 1;

// The nth write to the work file that writes the last block of the middle
// list: one write for the first list, one per full buffer before it.
int LastWorkFileWrite(const ThreeLists& lists) {
  // A last block that is not empty, or the flush writes nothing.
  EXPECT_NE(lists.newList[1].size() % platform::kTextBufferSize, 0u);
  return 1 + 2 * kCopyCalls +
         static_cast<int>((lists.newList[1].size() + platform::kTextBufferSize - 1) / platform::kTextBufferSize);
}

// A failure before the swap removes the work file: the list is as it was,
// and nothing of the new one keeps the disk. After the swap the list is new.
TEST(FaultTest, EveryStepOfTheCycleFailsCleanly) {
  constexpr int kLast = -1;  // the write of the last block
  struct Case {
    const char* step;
    const char* call;
    const char* path;  // "DIR" stands for the lists' directory
    int fd;
    int nth;
    const char* error;
    const char* names;  // what the error line names: a file of the directory, or a stream
    Console console;
    Content list;  // b.lst
    Content tmp;   // lsthptmp.tmp
  } cases[] = {
      // Opening and the pass: the report follows "Wrapping NAME" on its line.
      {"open the list", "open", "*/b.lst", -1, 1, "EACCES", "b.lst", Console::kSameLine, Content::kOld, Content::kNone},
      {"create the work file", "open", "*/lsthptmp.dst", -1, 2, "ENOSPC", "lsthptmp.dst", Console::kSameLine,
       Content::kOld, Content::kNone},
      {"read in the middle", "read", "*/b.lst", -1, 3, "EIO", "b.lst", Console::kSameLine, Content::kOld,
       Content::kNone},
      {"write in the middle", "write", "*/lsthptmp.dst", -1, 3, "ENOSPC", "lsthptmp.dst", Console::kSameLine,
       Content::kOld, Content::kNone},
      // After the pass: the report follows the whole progress line.
      {"write the last block", "write", "*/lsthptmp.dst", -1, kLast, "ENOSPC", "lsthptmp.dst", Console::kNextLine,
       Content::kOld, Content::kNone},
      {"set the owner", "fchown", nullptr, -1, 2, "EIO", "b.lst", Console::kNextLine, Content::kOld, Content::kNone},
      {"set the permissions", "fchmod", nullptr, -1, 2, "EACCES", "b.lst", Console::kNextLine, Content::kOld,
       Content::kNone},
      // Each list's stamp is set twice: on the work file, and once more after the rename.
      {"set the stamp", "utimens", nullptr, -1, 3, "EIO", "b.lst", Console::kNextLine, Content::kOld, Content::kNone},
      {"sync the work file", "fsync", "*/lsthptmp.dst", -1, 2, "EIO", "b.lst", Console::kNextLine, Content::kOld,
       Content::kNone},
      // The work file is held open through the swap (synced before it) and
      // closed under the list's name, before the old list.
      {"close the work file", "close", "*/b.lst", -1, 1, "ENOSPC", "lsthptmp.dst", Console::kNextLine, Content::kNew,
       Content::kNone},
      {"link the second name", "link", nullptr, -1, 2, "ENOENT", "lsthptmp.tmp", Console::kNextLine, Content::kOld,
       Content::kNone},
      // Only a refusal means "no hard links here"; these would lose the put-back.
      {"link: I/O error", "link", nullptr, -1, 2, "EIO", "lsthptmp.tmp", Console::kNextLine, Content::kOld,
       Content::kNone},
      {"link: no access", "link", nullptr, -1, 2, "EACCES", "lsthptmp.tmp", Console::kNextLine, Content::kOld,
       Content::kNone},
      {"link: read-only file system", "link", nullptr, -1, 2, "EROFS", "lsthptmp.tmp", Console::kNextLine,
       Content::kOld, Content::kNone},
      {"rename over the list", "rename", nullptr, -1, 2, "EXDEV", "lsthptmp.dst", Console::kNextLine, Content::kOld,
       Content::kNone},
      {"delete the old list", "unlink", "*/lsthptmp.tmp", -1, 2, "EIO", "lsthptmp.tmp", Console::kNextLine,
       Content::kNew, Content::kOld},
      // Until the directory is synced, the old list goes back under its name.
      {"stamp the renamed list", "utimens", nullptr, -1, 4, "EIO", "b.lst", Console::kNextLine, Content::kOld,
       Content::kNone},
      {"sync the directory", "fsync", "DIR", -1, 2, "EIO", "", Console::kNextLine, Content::kOld, Content::kNone},
      {"close the list", "close", "*/b.lst", -1, 2, "EIO", "b.lst", Console::kNextLine, Content::kNew, Content::kNone},
      // Console writes: found line, "Wrapping a", ", done!", "Wrapping b", ...
      {"console: progress", "write", nullptr, 1, 4, "EIO", "standard output", Console::kNoWrapping, Content::kOld,
       Content::kNone},
      {"console: done", "write", nullptr, 1, 5, "ENOSPC", "standard output", Console::kSameLine, Content::kOld,
       Content::kNone},
      {"console: total", "write", nullptr, 1, 8, "EIO", "standard output", Console::kNoTotal, Content::kNew,
       Content::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ThreeLists lists;
    Env fault = {{"LISTHOP_FAULT_CALL", c.call},
                 {"LISTHOP_FAULT_NTH", std::to_string(c.nth == kLast ? LastWorkFileWrite(lists) : c.nth)},
                 {"LISTHOP_FAULT_ERRNO", c.error}};
    if (c.path != nullptr) fault["LISTHOP_FAULT_PATH"] = std::string(c.path) == "DIR" ? lists.path : c.path;
    if (c.fd >= 0) fault["LISTHOP_FAULT_FD"] = std::to_string(c.fd);
    RunResult r = lists.Run(fault);

    EXPECT_EQ(r.exitCode, 7) << r.err;
    EXPECT_EQ(lists.Struck().size(), 1u);
    // Standard error says which operation failed, on which file, and why,
    // and what the failing list holds now.
    const std::string named = c.names == std::string("standard output") ? c.names : lists.path + "/" + c.names;
    const std::string list = lists.path + "/b.lst";
    const bool stateSaid =
        c.console == Console::kNoTotal ||
        (c.list == Content::kNew ? r.err.find(list + " is rewritten") != std::string::npos
                                 : r.err.find(list + " is left as it was") != std::string::npos ||
                                       r.err.find(list + " is put back as it was") != std::string::npos);
    EXPECT_TRUE(r.err.starts_with("listhop: ") && r.err.find(named) != std::string::npos &&
                r.err.find(": " + ErrnoText(c.error)) != std::string::npos && stateSaid &&
                std::count(r.err.begin(), r.err.end(), '\n') == 1)
        << r.err;
    switch (c.console) {
      case Console::kSameLine:
        EXPECT_EQ(r.out, lists.Console(ErrorReport(kFailed)));
        break;
      case Console::kNextLine:
        EXPECT_EQ(r.out, lists.Console(", done!\n" + ErrorReport(kFailed)));
        break;
      case Console::kNoWrapping:
        EXPECT_EQ(r.out,
                  "Listhop found 3 file(s) to process.\n"
                  "Wrapping " +
                      lists.path + "/a.lst, done!\n" + ErrorReport(kFailed));
        break;
      case Console::kNoTotal:
        EXPECT_EQ(r.out, lists.Console(", done!\nWrapping " + lists.path + "/c.lst, done!\n" + ErrorReport(kFailed)));
        break;
    }

    const fs::path& d = lists.dir.path;
    // Before the failing list: replaced, with its stamp. After it: untouched.
    EXPECT_EQ(StampOf(d / "a.lst").seconds, kStamps[0].seconds);
    EXPECT_EQ(ReadFile(d / "a.lst"), lists.newList[0]);
    EXPECT_EQ(ReadFile(d / "c.lst"), c.console == Console::kNoTotal ? lists.newList[2] : lists.oldList[2]);
    EXPECT_EQ(ReadFile(d / "b.lst"), c.list == Content::kNew ? lists.newList[1] : lists.oldList[1]);
    if (c.list == Content::kOld) {
      EXPECT_EQ(StampOf(d / "b.lst").nanoseconds, kStamps[1].nanoseconds);
    }

    EXPECT_FALSE(fs::exists(fs::symlink_status(d / "lsthptmp.dst")));
    if (c.tmp == Content::kNone) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(d / "lsthptmp.tmp")));
    } else {
      EXPECT_EQ(ReadFile(d / "lsthptmp.tmp"), lists.oldList[1]);
    }
    // Nothing else appeared in the directory.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(d)) ++files;
    EXPECT_EQ(files, 3 + (c.tmp != Content::kNone));
  }
}

// Failures that are not failures of the run: where no second name is to be
// had, the work file is renamed over the list; an owner that may not be set
// is left; a file system that keeps no owners or modes gives its own; an
// interrupted call is made again.
TEST(FaultTest, ToleratedFailuresKeepEveryListWhole) {
  struct Case {
    const char* call;
    const char* path;
    const char* times;  // "0": every matching call
    const char* error;
    std::size_t struck;
    bool modeKept;
  } cases[] = {
      {"link", nullptr, "0", "EPERM", 3, true},
      {"link", nullptr, "0", "EXDEV", 3, true},
      {"link", nullptr, "0", "EMLINK", 3, true},
      {"fchown", nullptr, "0", "EPERM", 6, true},  // each list: owner and group, then the group alone
      {"fchown", nullptr, "0", "ENOSYS", 3, true},
      {"fchmod", nullptr, "0", "ENOSYS", 3, false},
      {"fchmod", nullptr, "0", "EOPNOTSUPP", 3, false},
      {"read", "*/b.lst", "2", "EINTR", 2, true},
      {"write", "*/lsthptmp.dst", "2", "EINTR", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.error);
    ThreeLists lists;
    Env fault = {{"LISTHOP_FAULT_CALL", c.call},
                 {"LISTHOP_FAULT_NTH", "1"},
                 {"LISTHOP_FAULT_TIMES", c.times},
                 {"LISTHOP_FAULT_ERRNO", c.error}};
    if (c.path != nullptr) fault["LISTHOP_FAULT_PATH"] = c.path;
    fs::permissions(lists.dir.path / "b.lst", fs::perms::owner_read | fs::perms::group_read);
    RunResult r = lists.Run(fault);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lists.Struck().size(), c.struck);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadFile(lists.dir.path / kNames[i]), lists.newList[i]) << kNames[i];
      Stamp stamp = StampOf(lists.dir.path / kNames[i]);
      EXPECT_EQ(stamp.seconds, kStamps[i].seconds);
      EXPECT_EQ(stamp.nanoseconds, kStamps[i].nanoseconds);
    }
    if (c.modeKept) {
      EXPECT_EQ(fs::status(lists.dir.path / "b.lst").permissions(), fs::perms::owner_read | fs::perms::group_read);
    }
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.tmp"));
  }
}

// Without a second name the work file is renamed over the list in one
// step: a failure leaves the list under its name, and a second name left by
// a stopped run still stops the run before anything is renamed.
TEST(FaultTest, WithoutHardLinksTheListIsNeverMissing) {
  for (bool staleTmp : {false, true}) {
    SCOPED_TRACE(staleTmp ? "a stale lsthptmp.tmp" : "the rename fails");
    ThreeLists lists;
    const fs::path& d = lists.dir.path;
    Env fault = {{"LISTHOP_FAULT_CALL", "link"},
                 {"LISTHOP_FAULT_NTH", "1"},
                 {"LISTHOP_FAULT_TIMES", "0"},
                 {"LISTHOP_FAULT_ERRNO", "EPERM"}};
    if (staleTmp) {
      WriteFile(d / "lsthptmp.tmp", "stale");
    } else {
      fault.insert({{"LISTHOP_FAULT2_CALL", "rename"}, {"LISTHOP_FAULT2_NTH", "2"}, {"LISTHOP_FAULT2_ERRNO", "EIO"}});
    }
    RunResult r = lists.Run(fault);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_NE(r.err.find(staleTmp ? "is in the way" : "cannot rename"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(d / "a.lst"), staleTmp ? lists.oldList[0] : lists.newList[0]);
    EXPECT_EQ(ReadFile(d / "b.lst"), lists.oldList[1]);
    EXPECT_EQ(ReadFile(d / "c.lst"), lists.oldList[2]);
    EXPECT_FALSE(fs::exists(d / "lsthptmp.dst"));
    EXPECT_EQ(fs::exists(d / "lsthptmp.tmp"), staleTmp);
  }
}

// Where two names can be exchanged in one step, the work file goes to the
// second work name and trades names with the list, and the old list, now
// under that name, is removed. A failure before the trade leaves the list
// as it was; one of the removal after it leaves the new list in place and
// the old one under lsthptmp.tmp, which the line names.
TEST(FaultTest, TheExchangeOfNamesFailsCleanly) {
  if (!kLinuxExtensions) GTEST_SKIP() << "exchanges names with renameat2, which the portable POSIX build does without";
  struct Case {
    const char* step;
    const char* call;
    const char* path;
    int nth;
    const char* error;
    Content list;  // b.lst
    bool oldLeft;  // the old b.lst under lsthptmp.tmp
  } cases[] = {
      {"rename the work file aside", "rename", "*/lsthptmp.dst", 2, "EIO", Content::kOld, false},
      {"exchange the names", "exchange", "*/lsthptmp.tmp", 2, "EIO", Content::kOld, false},
      // Each list's old version goes from under lsthptmp.tmp.
      {"remove the old list", "unlink", "*/lsthptmp.tmp", 2, "EIO", Content::kNew, true},
  };
  {
    ThreeLists probe;
    if (!CanExchangeNames(probe.dir.path)) {
      GTEST_SKIP() << "the file system of " << probe.path << " cannot exchange two names";
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ThreeLists lists;
    lists.exchange = true;
    RunResult r = lists.Run({{"LISTHOP_FAULT_CALL", c.call},
                             {"LISTHOP_FAULT_PATH", c.path},
                             {"LISTHOP_FAULT_NTH", std::to_string(c.nth)},
                             {"LISTHOP_FAULT_ERRNO", c.error}});
    const fs::path& d = lists.dir.path;
    ASSERT_EQ(lists.Struck().size(), 1u) << r.err;
    EXPECT_EQ(r.exitCode, 7) << r.err;
    EXPECT_EQ(r.out, lists.Console(", done!\n" + ErrorReport(kFailed)));
    const std::string list = lists.path + "/b.lst";
    EXPECT_TRUE(r.err.find(": " + ErrnoText(c.error)) != std::string::npos &&
                r.err.ends_with(c.list == Content::kNew
                                    ? "; it stays as " + lists.path + "/lsthptmp.tmp, remove it by hand\n"
                                    : list + " is left as it was\n"))
        << r.err;
    EXPECT_EQ(ReadFile(d / "a.lst"), lists.newList[0]);
    EXPECT_EQ(ReadFile(d / "b.lst"), c.list == Content::kNew ? lists.newList[1] : lists.oldList[1]);
    EXPECT_EQ(ReadFile(d / "c.lst"), lists.oldList[2]);
    if (c.oldLeft) {
      EXPECT_EQ(ReadFile(d / "lsthptmp.tmp"), lists.oldList[1]);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(d / "lsthptmp.tmp")));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(d / "lsthptmp.dst")));
  }
}

// A work file left by a stopped run is removed before the list's own is
// made; one that cannot be removed stops the run at its first list. Where
// none is left, nothing is removed, and a file system that refuses every
// removal of the work name (read-only, append-only) has nothing to say.
TEST(FaultTest, AStaleWorkFileIsRemovedOnlyWhereOneIsLeft) {
  for (bool stale : {true, false}) {
    SCOPED_TRACE(stale ? "a stale work file" : "none");
    ThreeLists lists;
    const fs::path& d = lists.dir.path;
    if (stale) WriteFile(d / "lsthptmp.dst", "stale");
    RunResult r = lists.Run({{"LISTHOP_FAULT_CALL", "unlink"},
                             {"LISTHOP_FAULT_PATH", "*/lsthptmp.dst"},
                             {"LISTHOP_FAULT_NTH", "1"},
                             {"LISTHOP_FAULT_TIMES", "0"},
                             {"LISTHOP_FAULT_ERRNO", stale ? "EIO" : "EROFS"}});
    if (stale) {
      EXPECT_EQ(r.exitCode, 7) << r.err;
      EXPECT_EQ(r.err, "listhop: cannot remove the old work file " + lists.path + "/lsthptmp.dst: " + ErrnoText("EIO") +
                           "; " + lists.path + "/a.lst is left as it was\n");
      EXPECT_EQ(ReadFile(d / "a.lst"), lists.oldList[0]);
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(lists.Struck().empty());
      EXPECT_EQ(ReadFile(d / "a.lst"), lists.newList[0]);
    }
  }
}

// A wait for the lock that fails says so. The run then rewrites no list,
// unless LISTHOP_WITHOUT_LOCK=yes lets it go on as an unlocked one.
TEST(FaultTest, AFailedWaitForTheLockIsSaid) {
  for (bool goOn : {false, true}) {
    SCOPED_TRACE(goOn ? "told to go on" : "not told");
    ThreeLists lists;
    Env fault = {{"LISTHOP_FAULT_CALL", "flock"},  {"LISTHOP_FAULT_NTH", "1"},  {"LISTHOP_FAULT_ERRNO", "EWOULDBLOCK"},
                 {"LISTHOP_FAULT2_CALL", "flock"}, {"LISTHOP_FAULT2_NTH", "2"}, {"LISTHOP_FAULT2_ERRNO", "ENOLCK"}};
    if (goOn) fault["LISTHOP_WITHOUT_LOCK"] = "yes";
    RunResult r = lists.Run(fault);
    // The library's refusal leaves no holder in /proc/locks to name.
    const std::string waited = "listhop: another process (another run of listhop?) holds the lock of " + lists.path +
                               "/; waiting for it to end, at most 10 minutes\nlisthop: cannot lock the directory " +
                               lists.path + "/: " + ErrnoText("ENOLCK");
    if (goOn) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, waited + "; going on without the lock, as LISTHOP_WITHOUT_LOCK says\n");
    } else {
      EXPECT_EQ(r.exitCode, 7) << r.err;
      EXPECT_TRUE(r.err.starts_with(waited + "; a list that needs rewriting stops the run\nlisthop: " + lists.path +
                                    "/a.lst is not rewritten: the directory " + lists.path + "/ could not be locked"))
          << r.err;
      EXPECT_NE(r.err.find("set LISTHOP_WITHOUT_LOCK=yes to go on without it"), std::string::npos) << r.err;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadFile(lists.dir.path / kNames[i]), goOn ? lists.newList[i] : lists.oldList[i]) << kNames[i];
    }
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
  }
}

// A console that cannot be written to stops the run before the first list
// is changed, with code 7 and not by a signal.
TEST(FaultTest, ClosedOrBrokenStandardOutput) {
  for (StandardOutput output : {StandardOutput::kClosed, StandardOutput::kBrokenPipe}) {
    SCOPED_TRACE(output == StandardOutput::kClosed ? "closed" : "broken pipe");
    ThreeLists lists;
    RunResult r = RunListhop({lists.path + "/*.lst"}, {.standardOutput = output});
    const std::string detail = "listhop: cannot write standard output: " +
                               std::string(std::strerror(output == StandardOutput::kClosed ? EBADF : EPIPE)) + "\n";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.err, detail);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(lists.dir.path / kNames[i]), lists.oldList[i]) << kNames[i];
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.tmp"));

    // In filter mode a reader that went away ends the run quietly by
    // SIGPIPE, as it ends any writer in a pipeline; a closed output is one
    // line and code 7, without the report of the file cycle.
    RunResult filter = RunListhop({"-"}, {.input = lists.oldList[0], .standardOutput = output});
    if (output == StandardOutput::kBrokenPipe) {
      EXPECT_EQ(filter.signal, SIGPIPE);
      EXPECT_EQ(filter.err, "");
    } else {
      EXPECT_EQ(filter.exitCode, 7);
      EXPECT_EQ(filter.err, detail);
    }
  }
}

}  // namespace
}  // namespace listhop::testing
