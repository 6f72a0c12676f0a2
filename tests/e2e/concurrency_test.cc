// Runs at once on one directory, and lists that change while a run is at
// them: the board appending an upload line, a list swapped for something
// else after it was collected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_file.h"
#include "support/real_conditions.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

const std::string kFailed = "Error opening, closing, or renaming a file.  Original may be renamed!";

// What `runs` runs one after the other make of `list`.
std::string RewrittenTimes(std::string list, int runs) {
  for (int i = 0; i < runs; ++i) list = Reformatted(list);
  return list;
}

// Waits up to ten seconds for `done`.
template <typename Done>
bool Await(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The runs blocked in flock on the file with inode `inode`, from /proc/locks
// ("1: -> FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF").
int WaitersOn(ino_t inode) {
  std::ifstream locks("/proc/locks");
  int waiters = 0;
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" -> FLOCK ") == std::string::npos) continue;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
      std::size_t colon = field.rfind(':');
      if (colon != std::string::npos && field.find(':') != colon && field.substr(colon + 1) == std::to_string(inode)) {
        ++waiters;
      }
    }
  }
  return waiters;
}

// Lists with the names given, each a sample list; the second one is several
// buffers long.
struct Lists {
  explicit Lists(const std::vector<std::string>& listNames) : names(listNames), path(fs::canonical(dir.path).string()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      oldList.push_back(SampleList(static_cast<unsigned>(40 + i), i == 1 ? 3 * platform::kTextBufferSize : 3000));
      WriteFile(dir.path / names[i], oldList[i]);
    }
  }
  // Run options that hold a run at its `nth` `call` on a file matching
  // `pathPattern` until the file `go` appears.
  RunOptions HeldAt(const std::string& call, const std::string& pathPattern, const fs::path& go, int nth = 1) const {
    return {.env = {{"LISTHOP_FAULT_CALL", call},
                    {"LISTHOP_FAULT_PATH", pathPattern},
                    {"LISTHOP_FAULT_NTH", std::to_string(nth)},
                    {"LISTHOP_FAULT_WAIT_FOR", go.string()},
                    {"LISTHOP_FAULT_LOG", (aside.path / "calls").string()}},
            .preload = LISTHOP_FAULT_LIBRARY};
  }
  // Waits until the run started with HeldAt is held there.
  bool AwaitHeld() const {
    return Await([&] { return ReadFile(aside.path / "calls").find("-> wait") != std::string::npos; });
  }

  std::vector<std::string> names;
  ScratchDir dir;
  ScratchDir aside;  // logs, signals and files outside the lists' directory
  std::string path;
  std::vector<std::string> oldList;
};

// Runs started together take turns: each waits for the directory's lock,
// then collects and rewrites the lists as a run on its own would, so with
// the runs done one after the other, k runs leave each list as k runs in a
// row do. Without the lock they would share the work files. The lock is
// the directory's own, whatever path names it.
TEST(ConcurrencyTest, RunsStartedTogetherTakeTurns) {
  constexpr int kRuns = 6;
  Lists lists({"a.lst", "b.lst", "c.lst", "d.lst"});
  const fs::path link = lists.aside.path / "link";
  fs::create_directory_symlink(lists.path, link);
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    std::string path = i % 2 == 0 ? lists.path : link.string() + "/";
    threads.emplace_back([&results, i, path] { results[i] = RunListhop({path}); });
  }
  for (std::thread& t : threads) t.join();
  for (const RunResult& r : results) {
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Listhopped 4 file(s).\n"), std::string::npos) << r.out;
  }
  for (std::size_t i = 0; i < lists.names.size(); ++i) {
    EXPECT_EQ(ReadFile(lists.dir.path / lists.names[i]), RewrittenTimes(lists.oldList[i], kRuns)) << lists.names[i];
  }
  EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
  EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.tmp"));
}

// While one run is inside its pass, the runs started after it wait on the
// lock, say so, and touch nothing; each goes on when the one before it ends.
TEST(ConcurrencyTest, LaterRunsWaitWhileOneIsRewriting) {
  if (!kLinuxExtensions) GTEST_SKIP() << "counts the waiting runs in /proc/locks, which only Linux has";
  Lists lists({"a.lst", "b.lst", "c.lst"});
  const fs::path go = lists.aside.path / "go";
  RunResult first;
  // Held at its first write to b.lst's work file (a.lst's was the first).
  std::thread firstRun([&] { first = RunListhop({lists.path}, lists.HeldAt("write", "*/lsthptmp.dst", go, 2)); });
  bool firstWaiting = lists.AwaitHeld();

  constexpr int kLater = 3;
  std::vector<RunResult> later(kLater);
  std::vector<std::thread> laterRuns;
  for (int i = 0; i < kLater; ++i) {
    laterRuns.emplace_back([&, i] { later[i] = RunListhop({lists.path}); });
  }
  struct stat dirStat {};
  ASSERT_EQ(stat(lists.path.c_str(), &dirStat), 0);
  bool allWaiting = Await([&] { return WaitersOn(dirStat.st_ino) == kLater; });
  // The first run's work file is its own, and b.lst is as it was.
  EXPECT_TRUE(fs::exists(lists.dir.path / "lsthptmp.dst"));
  EXPECT_EQ(ReadFile(lists.dir.path / "b.lst"), lists.oldList[1]);
  WriteFile(go, "");
  firstRun.join();
  for (std::thread& t : laterRuns) t.join();
  ASSERT_TRUE(firstWaiting);
  ASSERT_TRUE(allWaiting);

  EXPECT_EQ(first.exitCode, 0) << first.out;
  EXPECT_EQ(first.err, "");
  for (const RunResult& r : later) {
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The holder by its process: listhop, or the emulator of a cross build.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("listhop: (another run of listhop \\(process [0-9]+\\)|process "
                                                   "[0-9]+ \\([^)]*\\)) holds the lock of " +
                                                   lists.path + "/; waiting for it to end, at most 10 minutes\n")))
        << r.err;
  }
  for (std::size_t i = 0; i < lists.names.size(); ++i) {
    EXPECT_EQ(ReadFile(lists.dir.path / lists.names[i]), RewrittenTimes(lists.oldList[i], 1 + kLater))
        << lists.names[i];
  }
}

// The board appends an upload line while the list is rewritten: the list is
// not replaced, stays as the board left it, and its work file is removed.
// Where the list is leased the run learns of the writer at once (in the
// pass, when it opens during a read); elsewhere the change check after the
// pass sees the append.
TEST(ConcurrencyTest, AListAppendedToDuringItsRewriteIsKept) {
  const std::string upload = "NEWUPLD.ZIP     12345  12-22-26  Uploaded while the list was rewritten\r\n";
  struct Case {
    const char* moment;
    const char* call;
    const char* path;
    int nth;
    bool exchange;  // else as on a file system that exchanges no names
  } cases[] = {
      {"between two reads", "read", "*/b.lst", 2, true},
      {"as the work file is synced", "fsync", "*/lsthptmp.dst", 2, true},
      {"as the names are exchanged", "exchange", "*/b.lst", 1, true},
      {"as the list gets its second name", "link", "*/b.lst", 1, false},
      {"as the new list is renamed over it", "rename", "*/b.lst", 1, false},
  };
  for (const Case& c : cases) {
    if (c.call == std::string("exchange") && !kLinuxExtensions) {
      std::printf("%s: skipped, the portable build exchanges no names\n", c.moment);
      continue;
    }
    SCOPED_TRACE(c.moment);
    Lists lists({"a.lst", "b.lst", "c.lst"});
    const std::string a = Reformatted(lists.oldList[0]);
    const fs::path b = lists.dir.path / "b.lst";
    RunResult r = RunListhop({lists.path + "/*.lst"},
                             {.env = {{"LISTHOP_FAULT_CALL", c.call},
                                      {"LISTHOP_FAULT_PATH", c.path},
                                      {"LISTHOP_FAULT_NTH", std::to_string(c.nth)},
                                      {"LISTHOP_FAULT_APPEND", b.string()},
                                      {"LISTHOP_FAULT_APPEND_TEXT", upload},
                                      {"LISTHOP_FAULT_LOG", (lists.aside.path / "calls").string()},
                                      {c.exchange ? "LISTHOP_UNUSED" : "LISTHOP_FAULT_NO_EXCHANGE", "1"}},
                              .preload = LISTHOP_FAULT_LIBRARY});
    // Found before the swap, the list in use waits for the next run, and the
    // run goes on with c.lst; found during the swap, the list is put back and
    // the run stops there. Either way it ends with 7.
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_NE(ReadFile(lists.aside.path / "calls").find("-> append"), std::string::npos);
    const std::string path = lists.path + "/b.lst";
    const std::string head =
        "Listhop found 3 file(s) to process.\nWrapping " + lists.path + "/a.lst, done!\nWrapping " + path;
    const std::string tail = "Wrapping " + lists.path + "/c.lst, done!\nListhopped 2 file(s).\n" + ErrorReport(kFailed);
    const std::string summary = "listhop: in use, left for the next run: " + path + "\n";
    const bool inSwap = r.err.ends_with(path + " is put back as it was\n");
    if (inSwap) {
      EXPECT_EQ(r.out, head + ", done!\n" + ErrorReport(kFailed));
      EXPECT_TRUE(r.err == "listhop: " + path +
                               " is in use: another program opened it for writing during the swap; run listhop again "
                               "later; " +
                               path + " is put back as it was\n" ||
                  r.err == "listhop: " + path + " changed while it was rewritten; " + path + " is put back as it was\n")
          << r.err;
    } else {
      EXPECT_TRUE(r.out == head + ", in use: left as it is.\n" + tail ||
                  r.out == head + ", done!\n" + path + " is in use: left as it is.\n" + tail)
          << r.out;
      EXPECT_TRUE(r.err == "listhop: " + path +
                               " is in use: another program opened it for writing; it is left as it is, run listhop "
                               "again later\n" +
                               summary ||
                  r.err == "listhop: " + path + " changed while it was rewritten; it is left as it is\n" + summary)
          << r.err;
    }
    // The writer finishes once listhop has let go of the list.
    EXPECT_TRUE(Await([&] { return ReadFile(b).size() == lists.oldList[1].size() + upload.size(); }));
    EXPECT_EQ(ReadFile(lists.dir.path / "a.lst"), a);
    EXPECT_EQ(ReadFile(b), lists.oldList[1] + upload);
    EXPECT_EQ(ReadFile(lists.dir.path / "c.lst"), inSwap ? lists.oldList[2] : Reformatted(lists.oldList[2]));
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.tmp"));
  }
}

// A board appends to the old list as the names are exchanged, so the old
// list goes back; a second board appends to the new list just before the
// names are traded back, and the exchange that would put the new list under
// the name again fails. Neither upload may be lost: the old list stays under
// its name, the new one under lsthptmp.tmp, and the run says to compare them.
TEST(ConcurrencyTest, UploadsToBothListsSurviveAFailedTradeBack) {
  if (!kLinuxExtensions) GTEST_SKIP() << "trades names back with renameat2, which only Linux has";
  const std::string upload = "NEWUPLD.ZIP     12345  12-22-26  Uploaded to the old list during the swap\r\n";
  const std::string upload2 = "LATEUPLD.ZIP    54321  12-22-26  Uploaded to the new list during the put-back\r\n";
  Lists lists({"a.lst", "b.lst"});
  const fs::path b = lists.dir.path / "b.lst";
  const fs::path tmp = lists.dir.path / "lsthptmp.tmp";
  RunResult r = RunListhop({lists.path + "/*.lst"}, {.env = {{"LISTHOP_FAULT_CALL", "exchange"},
                                                             {"LISTHOP_FAULT_PATH", "*/b.lst"},
                                                             {"LISTHOP_FAULT_NTH", "1"},
                                                             {"LISTHOP_FAULT_APPEND", b.string()},
                                                             {"LISTHOP_FAULT_APPEND_TEXT", upload},
                                                             {"LISTHOP_FAULT2_CALL", "exchange"},
                                                             {"LISTHOP_FAULT2_PATH", "*/b.lst"},
                                                             {"LISTHOP_FAULT2_NTH", "2"},
                                                             {"LISTHOP_FAULT2_APPEND", b.string()},
                                                             {"LISTHOP_FAULT2_APPEND_TEXT", upload2},
                                                             {"LISTHOP_FAULT3_CALL", "exchange"},
                                                             {"LISTHOP_FAULT3_PATH", "*/b.lst"},
                                                             {"LISTHOP_FAULT3_NTH", "3"},
                                                             {"LISTHOP_FAULT3_ERRNO", "EIO"}},
                                                     .preload = LISTHOP_FAULT_LIBRARY});
  EXPECT_EQ(r.exitCode, 7);
  const std::string path = lists.path + "/b.lst";
  EXPECT_TRUE(r.err.ends_with("; " + lists.path +
                              "/lsthptmp.tmp holds the new list, which another program wrote to "
                              "after the swap, and " +
                              path + " the old one; it could not be put back (" + std::strerror(EIO) +
                              "): compare them by hand\n"))
      << r.err;
  // The first board's writer finishes once listhop has let go of the old list.
  EXPECT_TRUE(Await([&] { return ReadFile(b).size() == lists.oldList[1].size() + upload.size(); }));
  EXPECT_EQ(ReadFile(b), lists.oldList[1] + upload);
  EXPECT_EQ(ReadFile(tmp), Reformatted(lists.oldList[1]) + upload2);
  EXPECT_EQ(ReadFile(lists.dir.path / "a.lst"), Reformatted(lists.oldList[0]));
  EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
}

// A run that cannot lock the directory (told to go on) and a locked run
// meet: the locked one takes the unlocked one's work file for stale and
// makes its own. Each list must keep its own text: the unlocked run finds
// that the work file is not its own just before its rename and renames
// nothing; the locked run's work file stays, and it goes on. A run without the lock never exchanges names, where the
// file system could: the locked run could take its old list, under the work name for a moment, for a stale work file.
TEST(ConcurrencyTest, ALockedAndAnUnlockedRunNeverSwapLists) {
  struct Case {
    const char* swap;
    const char* call;  // the unlocked run is held there
    bool exchange;
  } cases[] = {{"where names can be exchanged", "link", true}, {"where they cannot", "link", false}};
  for (const Case& c : cases) {
    if (c.exchange && !kLinuxExtensions) {
      std::printf("%s: skipped, the portable build exchanges no names\n", c.swap);
      continue;
    }
    SCOPED_TRACE(c.swap);
    Lists lists({"a.lst", "b.lst"});
    const fs::path goA = lists.aside.path / "goA", goB = lists.aside.path / "goB";
    const fs::path logA = lists.aside.path / "callsA", logB = lists.aside.path / "callsB";
    // A: no lock to be had; held just before the swap.
    RunOptions a{.env = {{"LISTHOP_FAULT_CALL", "flock"},
                         {"LISTHOP_FAULT_NTH", "1"},
                         {"LISTHOP_FAULT_TIMES", "0"},
                         {"LISTHOP_FAULT_ERRNO", "ENOLCK"},
                         {"LISTHOP_WITHOUT_LOCK", "yes"},
                         {"LISTHOP_FAULT2_CALL", c.call},
                         {"LISTHOP_FAULT2_NTH", "1"},
                         {"LISTHOP_FAULT2_WAIT_FOR", goA.string()},
                         {"LISTHOP_FAULT_LOG", logA.string()}},
                 .preload = LISTHOP_FAULT_LIBRARY};
    // B: locked; held at its first write to the work file it made.
    RunOptions b{.env = {{"LISTHOP_FAULT_CALL", "write"},
                         {"LISTHOP_FAULT_PATH", "*/lsthptmp.dst"},
                         {"LISTHOP_FAULT_NTH", "1"},
                         {"LISTHOP_FAULT_WAIT_FOR", goB.string()},
                         {"LISTHOP_FAULT_LOG", logB.string()}},
                 .preload = LISTHOP_FAULT_LIBRARY};
    if (!c.exchange) a.env["LISTHOP_FAULT_NO_EXCHANGE"] = b.env["LISTHOP_FAULT_NO_EXCHANGE"] = "1";
    auto held = [](const fs::path& log) {
      return Await([&] { return ReadFile(log).find("-> wait") != std::string::npos; });
    };
    RunResult ra, rb;
    std::thread runA([&] { ra = RunListhop({lists.path + "/a.lst"}, a); });
    const bool aHeld = held(logA);
    std::thread runB([&] { rb = RunListhop({lists.path + "/b.lst"}, b); });
    const bool bHeld = held(logB);
    WriteFile(goA, "");
    runA.join();
    WriteFile(goB, "");
    runB.join();
    ASSERT_TRUE(aHeld && bHeld);

    // The unlocked run finds the work file not its own before it renames;
    // the locked run's is left to it, and it goes on.
    EXPECT_EQ(ra.exitCode, 7) << ra.out << ra.err;
    EXPECT_NE(ra.err.find("was replaced by another program (another run without a lock?); nothing is renamed"),
              std::string::npos)
        << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << rb.out << rb.err;
    EXPECT_EQ(ReadFile(lists.dir.path / "a.lst"), lists.oldList[0]);
    EXPECT_EQ(ReadFile(lists.dir.path / "b.lst"), Reformatted(lists.oldList[1]));
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.tmp"));
  }
}

// A program saves a new version of the list by renaming it over the list
// (as rsync, sed -i and editors do) just before the swap. The saved version
// stays under the list's name and the run stops with 7: where names can be
// exchanged, they are traded back; elsewhere the old list's second name
// shows the change and the saved version is put back.
TEST(ConcurrencyTest, AVersionSavedByRenameDuringTheRewriteIsKept) {
  struct Case {
    const char* swap;
    const char* call;
    bool exchange;
  } cases[] = {{"by exchange", "exchange", true}, {"by second name and rename", "link", false}};
  for (const Case& c : cases) {
    if (c.exchange && !kLinuxExtensions) {
      std::printf("%s: skipped, the portable build exchanges no names\n", c.swap);
      continue;
    }
    SCOPED_TRACE(c.swap);
    Lists lists({"a.lst"});
    const fs::path go = lists.aside.path / "go";
    RunOptions options = lists.HeldAt(c.call, "*/a.lst", go);
    if (!c.exchange) options.env["LISTHOP_FAULT_NO_EXCHANGE"] = "1";
    RunResult r;
    std::thread run([&] { r = RunListhop({lists.path + "/a.lst"}, options); });
    const bool held = lists.AwaitHeld();
    const std::string saved = lists.oldList[0] + "SAVED.ZIP       4242  12-25-26  Saved by rename\r\n";
    WriteFile(lists.aside.path / "a.new", saved);
    fs::rename(lists.aside.path / "a.new", lists.dir.path / "a.lst");
    WriteFile(go, "");
    run.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
    EXPECT_EQ(ReadFile(lists.dir.path / "a.lst"), saved);
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.tmp"));
  }
}

// A version saved by rename right after a step of the swap, where no look
// of the run comes between: what another program put under the list's name
// after the swap is newer than both lists, and stays, also when a later
// step fails and the swap is taken back.
TEST(ConcurrencyTest, AVersionSavedDuringTheSwapIsNeverPutAside) {
  struct Case {
    const char* moment;
    const char* call;  // the save comes once this call is made ...
    const char* path;
    int nth;
    const char* failing;  // ... and then this call fails, where given
    bool exchange;
  } cases[] = {
      {"after the rename of the work file over the list", "rename", "*/lsthptmp.dst", 1, nullptr, false},
      {"after the exchange of names", "exchange", "*/a.lst", 1, nullptr, true},
      {"after the exchange, then a failing sync of the directory", "utimens", nullptr, 2, "fsync", true},
      {"after the rename, then a failing sync of the directory", "utimens", nullptr, 2, "fsync", false},
  };
  for (const Case& c : cases) {
    if (c.exchange && !kLinuxExtensions) {
      std::printf("%s: skipped, the portable build exchanges no names\n", c.moment);
      continue;
    }
    SCOPED_TRACE(c.moment);
    Lists lists({"a.lst"});
    const fs::path list = lists.dir.path / "a.lst", version = lists.aside.path / "a.new";
    const std::string saved = lists.oldList[0] + "SAVED.ZIP       4242  12-25-26  Saved by rename\r\n";
    WriteFile(version, saved);
    RunOptions options{.env = {{"LISTHOP_FAULT_CALL", c.call},
                               {"LISTHOP_FAULT_NTH", std::to_string(c.nth)},
                               {"LISTHOP_FAULT_SAVE", version.string()},
                               {"LISTHOP_FAULT_SAVE_OVER", list.string()},
                               {"LISTHOP_FAULT_LOG", (lists.aside.path / "calls").string()}},
                       .preload = LISTHOP_FAULT_LIBRARY};
    if (c.path != nullptr) options.env["LISTHOP_FAULT_PATH"] = c.path;
    if (c.failing != nullptr) {
      options.env["LISTHOP_FAULT2_CALL"] = c.failing;
      options.env["LISTHOP_FAULT2_PATH"] = lists.path;
      options.env["LISTHOP_FAULT2_NTH"] = "1";
      options.env["LISTHOP_FAULT2_ERRNO"] = "EIO";
    }
    if (!c.exchange) options.env["LISTHOP_FAULT_NO_EXCHANGE"] = "1";
    RunResult r = RunListhop({lists.path + "/a.lst"}, options);
    ASSERT_NE(ReadFile(lists.aside.path / "calls").find("-> save"), std::string::npos);
    EXPECT_EQ(r.exitCode, c.failing != nullptr || c.call != std::string("utimens") ? 7 : 0) << r.err;
    EXPECT_TRUE(ReadFile(list) == saved) << "the saved version is not under the list's name";
    EXPECT_NE(r.err.find(lists.path + "/a.lst holds what another program saved there during the swap, which is kept"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.tmp"));
  }
}

// A version saved by rename during the swap, then a crash (SIGKILL) at each
// of the calls that follow: the saved version stands under the list's name
// or under lsthptmp.tmp, where the exchange may have put it, and the next
// run, which never removes a lsthptmp.tmp, leaves it there.
TEST(ConcurrencyTest, AVersionSavedBeforeACrashIsNeverRemoved) {
  for (bool exchange : {true, false}) {
    if (exchange && !kLinuxExtensions) continue;
    SCOPED_TRACE(exchange ? "by exchange" : "by second name and rename");
    // The index of the call that the save follows, from a run without a kill.
    long saveAt = 0;
    int kills = 0, aside = 0;
    for (long kill = 0, lastKill = 1; kill <= lastKill; ++kill) {
      SCOPED_TRACE("killed " + std::to_string(kill) + " calls after the save");
      Lists lists({"a.lst"});
      const fs::path list = lists.dir.path / "a.lst", version = lists.aside.path / "a.new";
      const fs::path log = lists.aside.path / "calls";
      const std::string saved = lists.oldList[0] + "SAVED.ZIP       4242  12-25-26  Saved by rename\r\n";
      WriteFile(version, saved);
      // The save follows the work file's first rename: aside, just before
      // the exchange; or over the list.
      RunOptions options{.env = {{"LISTHOP_FAULT_CALL", "rename"},
                                 {"LISTHOP_FAULT_PATH", "*/lsthptmp.dst"},
                                 {"LISTHOP_FAULT_NTH", "1"},
                                 {"LISTHOP_FAULT_SAVE", version.string()},
                                 {"LISTHOP_FAULT_SAVE_OVER", list.string()},
                                 {"LISTHOP_FAULT_LOG", log.string()}},
                         .preload = LISTHOP_FAULT_LIBRARY};
      if (!exchange) options.env["LISTHOP_FAULT_NO_EXCHANGE"] = "1";
      if (kill > 0) options.env["LISTHOP_FAULT_KILL_AT"] = std::to_string(saveAt + kill);
      RunResult r = RunListhop({list.string()}, options);
      if (kill == 0) {
        // The calls after the save, to the end of the run.
        for (const std::string& line : ReadLines(log)) {
          const long index = std::stol(line);
          if (line.find(" -> save") != std::string::npos) saveAt = index;
          if (saveAt > 0) lastKill = index - saveAt;
        }
        ASSERT_GT(saveAt, 0) << "the save never came";
      } else {
        EXPECT_EQ(r.signal, SIGKILL);
        ++kills;
      }
      // Under the list's name, as saved or rewritten by the rerun, or aside.
      const std::string rewritten = Reformatted(saved);
      auto savedKept = [&] {
        const std::string now = ReadFile(list);
        return now == saved || now == rewritten ||
               (fs::exists(lists.dir.path / "lsthptmp.tmp") && ReadFile(lists.dir.path / "lsthptmp.tmp") == saved);
      };
      EXPECT_TRUE(savedKept()) << r.err;
      RunResult rerun = RunListhop({list.string()});
      EXPECT_TRUE(savedKept()) << rerun.err;
      if (ReadFile(list) != rewritten) {
        if (ReadFile(list) != saved) ++aside;
        EXPECT_EQ(rerun.exitCode, 7);
        EXPECT_NE(rerun.err.find("may be the last copy of a version of a list"), std::string::npos) << rerun.err;
      }
    }
    std::printf("%s: %d kills after a save, %d with the saved version left under lsthptmp.tmp\n",
                exchange ? "by exchange" : "by second name", kills, aside);
  }
}

// A board appends an upload to a list that is already wrapped while a run
// reads it: nothing is lost, whether the run sees the list in use or finds
// the list, upload and all, as it would write it.
TEST(ConcurrencyTest, AnUnchangedListAppendedToDuringTheRunLosesNothing) {
  const std::string upload = "NEWUPLD.ZIP     12345  12-22-26  Uploaded while the list was read\r\n";
  Lists lists({"a.lst"});
  const fs::path list = lists.dir.path / "a.lst";
  std::string wrapped = Reformatted(SampleList(44, 300000));
  for (std::string again = Reformatted(wrapped); again != wrapped; again = Reformatted(wrapped)) wrapped = again;
  WriteFile(list, wrapped);
  RunResult r = RunListhop({list.string()}, {.env = {{"LISTHOP_FAULT_CALL", "read"},
                                                     {"LISTHOP_FAULT_PATH", "*/a.lst"},
                                                     {"LISTHOP_FAULT_NTH", "2"},
                                                     {"LISTHOP_FAULT_APPEND", list.string()},
                                                     {"LISTHOP_FAULT_APPEND_TEXT", upload},
                                                     {"LISTHOP_FAULT_LOG", (lists.aside.path / "calls").string()}},
                                             .preload = LISTHOP_FAULT_LIBRARY});
  EXPECT_NE(ReadFile(lists.aside.path / "calls").find("-> append"), std::string::npos);
  EXPECT_TRUE(r.exitCode == 0 || (r.exitCode == 7 && r.err.find(" is in use") != std::string::npos)) << r.err;
  EXPECT_TRUE(Await([&] { return ReadFile(list).size() == wrapped.size() + upload.size(); }));
  EXPECT_TRUE(ReadFile(list) == wrapped + upload);
  EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
  EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.tmp"));
}

// A user who owns a directory of the tree keeps trading it for a symbolic
// link to another directory (renameat2 RENAME_EXCHANGE, in a loop), while
// find runs listhop in each directory it enters (-execdir, as the manual
// page shows). The run works in the directory find put it in, by its
// handle: the other directory's list is never touched.
TEST(ConcurrencyTest, ADirectoryTradedForALinkNeverLeadsARunElsewhere) {
  if (!kLinuxExtensions) GTEST_SKIP() << "trades names with renameat2, which only Linux has";
  ScratchDir scratch;
  const fs::path tree = scratch.path / "tree", other = scratch.path / "other";
  fs::create_directories(tree / "her");
  fs::create_directories(other);
  const std::string list = SampleList(61, 3000);
  WriteFile(tree / "her" / "foo.lst", list);
  WriteFile(other / "foo.lst", list);
  fs::create_directory_symlink(other, tree / "swap");
  if (renameat2(AT_FDCWD, (tree / "her").c_str(), AT_FDCWD, (tree / "swap").c_str(), RENAME_EXCHANGE) != 0) {
    GTEST_SKIP() << "this file system cannot exchange two names";
  }
  const pid_t swapper = fork();
  if (swapper == 0) {
    for (;;) renameat2(AT_FDCWD, (tree / "her").c_str(), AT_FDCWD, (tree / "swap").c_str(), RENAME_EXCHANGE);
  }
  ASSERT_GT(swapper, 0);
  const int runs = Repetitions(100, 1000);
  const std::string find =
      "find '" + tree.string() + "' -iname foo.lst -execdir " + ListhopCommand() + " {} 31:1 \\; >/dev/null 2>&1";
  for (int i = 0; i < runs; ++i) std::system(find.c_str());
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  EXPECT_EQ(ReadFile(other / "foo.lst"), list);
  std::printf("%d runs of find -execdir while the directory was traded for a link\n", runs);
}

// A list replaced by something else after the lists were collected is not
// opened through it, and a FIFO does not hang the run.
TEST(ConcurrencyTest, AListSwappedAfterCollectionStopsTheRun) {
  struct Case {
    const char* swap;
    void (*make)(const fs::path& list, const fs::path& outside);
  } cases[] = {
      {"FIFO", [](const fs::path& list, const fs::path&) { mkfifo(list.c_str(), 0644); }},
      {"symbolic link", [](const fs::path& list, const fs::path& outside) { fs::create_symlink(outside, list); }},
      {"directory", [](const fs::path& list, const fs::path&) { fs::create_directory(list); }},
      {"nothing", [](const fs::path&, const fs::path&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.swap);
    Lists lists({"a.lst", "b.lst", "c.lst"});
    const fs::path go = lists.aside.path / "go";
    const fs::path outside = lists.aside.path / "outside.lst";
    WriteFile(outside, lists.oldList[1]);
    RunResult r;
    std::thread run([&] { r = RunListhop({lists.path + "/*.lst"}, lists.HeldAt("open", "*/a.lst", go)); });
    bool waiting = lists.AwaitHeld();
    fs::remove(lists.dir.path / "b.lst");
    c.make(lists.dir.path / "b.lst", outside);
    WriteFile(go, "");
    run.join();
    ASSERT_TRUE(waiting);

    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.out,
              "Listhop found 3 file(s) to process.\n"
              "Wrapping " +
                  lists.path +
                  "/a.lst, done!\n"
                  "Wrapping " +
                  lists.path + "/b.lst" + ErrorReport(kFailed));
    EXPECT_EQ(ReadFile(lists.dir.path / "a.lst"), Reformatted(lists.oldList[0]));
    EXPECT_EQ(ReadFile(lists.dir.path / "c.lst"), lists.oldList[2]);
    EXPECT_EQ(ReadFile(outside), lists.oldList[1]);
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.dst"));
    EXPECT_FALSE(fs::exists(lists.dir.path / "lsthptmp.tmp"));
  }
}

}  // namespace
}  // namespace listhop::testing
