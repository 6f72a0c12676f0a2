// Selection and in-place replacement through the built binary, in scratch
// directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/real_conditions.h"
#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;

const std::string kFailed = "Error opening, closing, or renaming a file.  Original may be renamed!";

const std::string kList =
    "My Board Files\r\n"
    "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists, with a well-known\r\n"
    "                               | command-line interface.\r\n"
    "                               | Uploaded by: Joe Sysop\r\n";
const std::string kWrapped =
    "My Board Files\r\n"
    "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists, with a\r\n"
    " | well-known command-line interface.\r\n";

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

void SetStamp(const fs::path& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds - 100, 5}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ReplaceTest, RewritesEachListKeepingStampAndMode) {
  ScratchDir dir;
  WriteFile(dir.path / "A.LST", kList);
  WriteFile(dir.path / "b.lst", kList + "Trailer\r\n");
  SetStamp(dir.path / "A.LST", 820000000, 123456789);
  SetStamp(dir.path / "b.lst", 830000000, 987654321);
  fs::permissions(dir.path / "A.LST", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(dir.path / "b.lst", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct stat beforeA = StatOf(dir.path / "A.LST");

  RunResult r = RunListhop({(dir.path / "*.lst").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string d = dir.path.string() + "/";
  EXPECT_EQ(r.out,
            "Listhop found 2 file(s) to process.\n"
            "Wrapping " +
                d +
                "A.LST, done!\n"
                "Wrapping " +
                d +
                "b.lst, done!\n"
                "Listhopped 2 file(s).\n");
  // Stat before reading: a read may move the access time.
  struct stat a = StatOf(dir.path / "A.LST");
  struct stat b = StatOf(dir.path / "b.lst");
  EXPECT_EQ(ReadFile(dir.path / "A.LST"), kWrapped);
  EXPECT_EQ(ReadFile(dir.path / "b.lst"), kWrapped + "Trailer\r\n");
  EXPECT_EQ(a.st_mtim.tv_sec, 820000000);
  EXPECT_EQ(a.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(a.st_atim.tv_sec, 820000000 - 100);
  EXPECT_EQ(b.st_mtim.tv_sec, 830000000);
  EXPECT_EQ(b.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(a.st_mode & 07777, 0640u);
  EXPECT_EQ(b.st_mode & 07777, 0444u);
  EXPECT_EQ(a.st_uid, beforeA.st_uid);
  EXPECT_EQ(a.st_gid, beforeA.st_gid);
  EXPECT_NE(a.st_ino, beforeA.st_ino);  // a new file took the name
  EXPECT_FALSE(fs::exists(dir.path / "lsthptmp.dst"));
  EXPECT_FALSE(fs::exists(dir.path / "lsthptmp.tmp"));
}

// The FOOBAR entry (tests/fixtures/foobar.lst) through the binary, in place
// and in filter mode, with the margin and prefix set as a sysop sets them.
TEST(ReplaceTest, FoobarEntryEndToEnd) {
  const fs::path fixtures = LISTHOP_FIXTURES;
  struct Case {
    const char* expected;
    const char* margin;
    const char* prefix;
  } cases[] = {
      {"foobar.78.out", nullptr, nullptr}, {"foobar.50.out", "50", nullptr},     {"foobar.80.out", "80", "1:1"},
      {"foobar.81.out", "$51", nullptr},   {"foobar.78-31-1.out", "78", "31:1"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    fs::copy_file(fixtures / "foobar.lst", dir.path / "FOOBAR.LST");
    RunOptions options;
    if (c.margin != nullptr) options.env["MARGIN"] = c.margin;
    std::vector<std::string> args = {(dir.path / "*.lst").string()};
    if (c.prefix != nullptr) args.push_back(c.prefix);
    RunResult r = RunListhop(args, options);
    EXPECT_EQ(r.exitCode, 0) << c.expected << r.out;
    const std::string expected = ReadFile(fixtures / c.expected);
    EXPECT_EQ(ReadFile(dir.path / "FOOBAR.LST"), expected) << c.expected;

    args[0] = "-";
    options.input = ReadFile(fixtures / "foobar.lst");
    EXPECT_EQ(RunListhop(args, options).out, expected) << c.expected << " in filter mode";
  }
}

// The shipped example lists, one of them in code page 437, and a generated
// list long enough to go in pieces: a run in place rewrites each as filter
// mode does. None of them is taken for UTF-8 or for no list.
TEST(ReplaceTest, RealAndGeneratedListsInPlaceAsInFilterMode) {
  ScratchDir dir;
  const fs::path d = fs::canonical(dir.path);
  std::vector<std::pair<std::string, std::string>> lists;
  for (const fs::directory_entry& e : fs::directory_iterator(LISTHOP_EXAMPLES)) {
    lists.emplace_back(e.path().filename().string(), ReadFile(e.path()));
  }
  lists.emplace_back("sample.lst", SampleList(21, 5 * 64 * 1024));
  for (const auto& [name, bytes] : lists) WriteFile(d / name, bytes);
  RunResult r = RunListhop({d.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Listhopped " + std::to_string(lists.size()) + " file(s)."), std::string::npos) << r.out;
  for (const auto& [name, bytes] : lists) EXPECT_TRUE(ReadFile(d / name) == Reformatted(bytes)) << name;
}

TEST(ReplaceTest, CollectsOnlyOrdinaryVisibleFiles) {
  ScratchDir dir;
  ScratchDir outside;
  WriteFile(dir.path / "real.lst", kList);
  WriteFile(dir.path / ".hidden.lst", kList);
  WriteFile(dir.path / "LSTHPTMP.TMP", kList);
  WriteFile(dir.path / "Lsthptmp.Dst", kList);
  fs::create_directory(dir.path / "sub.lst");
  WriteFile(dir.path / "sub.lst" / "inner.lst", kList);
  WriteFile(outside.path / "target.lst", kList);
  fs::create_symlink(outside.path / "target.lst", dir.path / "link.lst");
  ASSERT_EQ(mkfifo((dir.path / "fifo.lst").c_str(), 0600), 0);

  RunResult r = RunListhop({dir.path.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Listhop found 1 file(s) to process.");
  EXPECT_EQ(ReadFile(dir.path / "real.lst"), kWrapped);
  for (const char* untouched : {".hidden.lst", "LSTHPTMP.TMP", "Lsthptmp.Dst", "sub.lst/inner.lst"}) {
    EXPECT_EQ(ReadFile(dir.path / untouched), kList) << untouched;
  }
  EXPECT_EQ(ReadFile(outside.path / "target.lst"), kList);
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.lst"));
  EXPECT_TRUE(fs::is_fifo(dir.path / "fifo.lst"));
}

TEST(ReplaceTest, RelativeNamesDirectoriesAndNoMatch) {
  ScratchDir dir;
  fs::create_directory(dir.path / "lists");
  WriteFile(dir.path / "lists" / "one.lst", kList);
  const std::string full = fs::canonical(dir.path).string() + "/lists/";
  struct Case {
    std::string parameter;
    int exitCode;
    std::string firstLine;
  } cases[] = {
      {"lists", 0, "Listhop found 1 file(s) to process."},
      {"lists/", 0, "Listhop found 1 file(s) to process."},
      {"lists/ONE.*", 0, "Listhop found 1 file(s) to process."},
      {"./lists/../lists/one.lst", 0, "Listhop found 1 file(s) to process."},
      {"lists/none.lst", 3, "Listhop v1.10 - Free DOS utility: PCBoard filelist offline reformatter."},
      {"missing/*.lst", 3, "Listhop v1.10 - Free DOS utility: PCBoard filelist offline reformatter."},
  };
  for (const Case& c : cases) {
    RunResult r = RunListhop({c.parameter}, {.workingDirectory = dir.path});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.parameter;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.firstLine) << c.parameter;
    if (c.exitCode == 0) {
      EXPECT_NE(r.out.find("Wrapping " + full + "one.lst, done!"), std::string::npos);
    }
    if (c.exitCode == 3) {
      EXPECT_EQ(r.out, ErrorReport("No files found.  First parameter must be a valid file specification."));
    }
  }
  EXPECT_EQ(ReadFile(dir.path / "lists" / "one.lst"), kWrapped);
}

// A second name left by a run that was stopped: the run stops before it
// replaces a list, removes its work file, and guesses at no list.
TEST(ReplaceTest, StaleTmpStopsBeforeTheFirstListIsReplaced) {
  ScratchDir dir;
  WriteFile(dir.path / "a.lst", kList);
  WriteFile(dir.path / "b.lst", kList);
  WriteFile(dir.path / "lsthptmp.tmp", "stale");

  RunResult r = RunListhop({(dir.path / "*.lst").string()});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.out,
            "Listhop found 2 file(s) to process.\n"
            "Wrapping " +
                dir.path.string() + "/a.lst, done!\n" + ErrorReport(kFailed));
  // What is in the way is said as it is: a file, and whose.
  const std::string me = getpwuid(getuid())->pw_name;
  EXPECT_TRUE(r.err.starts_with("listhop: " + dir.path.string() + "/lsthptmp.tmp is in the way: it is a file of " + me +
                                ", which this run did not make."))
      << r.err;
  EXPECT_EQ(r.err.find("a.lst"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir.path / "a.lst"), kList);
  EXPECT_EQ(ReadFile(dir.path / "b.lst"), kList);
  EXPECT_EQ(ReadFile(dir.path / "lsthptmp.tmp"), "stale");
  EXPECT_FALSE(fs::exists(dir.path / "lsthptmp.dst"));
}

TEST(ReplaceTest, PlantedWorkFileNeverRedirectsTheWrite) {
  ScratchDir dir;
  ScratchDir outside;
  WriteFile(outside.path / "precious", "keep me");
  WriteFile(outside.path / "linked", "keep me too");
  WriteFile(dir.path / "a.lst", kList);

  fs::create_symlink(outside.path / "precious", dir.path / "lsthptmp.dst");
  RunResult r = RunListhop({(dir.path / "a.lst").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(dir.path / "a.lst"), kWrapped);
  EXPECT_EQ(ReadFile(outside.path / "precious"), "keep me");

  WriteFile(dir.path / "a.lst", kList);
  fs::create_hard_link(outside.path / "linked", dir.path / "lsthptmp.dst");
  r = RunListhop({(dir.path / "a.lst").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(dir.path / "a.lst"), kWrapped);
  EXPECT_EQ(ReadFile(outside.path / "linked"), "keep me too");
  EXPECT_FALSE(fs::exists(dir.path / "lsthptmp.dst"));
}

TEST(ReplaceTest, WorkNameThatCannotBeRemovedFailsTheCreate) {
  ScratchDir dir;
  WriteFile(dir.path / "a.lst", kList);
  fs::create_directory(dir.path / "lsthptmp.dst");
  RunResult r = RunListhop({(dir.path / "a.lst").string()});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.out,
            "Listhop found 1 file(s) to process.\n"
            "Wrapping " +
                dir.path.string() + "/a.lst" + ErrorReport(kFailed));
  EXPECT_EQ(ReadFile(dir.path / "a.lst"), kList);
}

TEST(ReplaceTest, LongNamesAreNeverCut) {
  ScratchDir dir;
  fs::path deep = dir.path;
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string name = "a list with spaces and a very long name, \xe9\xff not UTF-8.lst";
  WriteFile(deep / name, kList);
  RunResult r = RunListhop({(deep / "*.lst").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Wrapping " + (deep / name).string() + ", done!"), std::string::npos);
  EXPECT_EQ(ReadFile(deep / name), kWrapped);
}

// From a directory deeper than the longest path the system takes, a
// relative name still works: the directory is opened from the current one,
// never by its full name (which the system refuses).
TEST(ReplaceTest, RelativeNamesWorkBelowTheLongestPath) {
  ScratchDir dir;
  // Made and entered one component at a time: no full path of it is used.
  const std::string component(200, 'd');
  int at = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(mkdirat(at, component.c_str(), 0755), 0);
    const int next = openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    at = next;
  }
  auto lay = [&](const std::string& bytes) {
    const int fd = openat(at, "DIR1.LST", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  auto content = [&] {
    char bytes[4096];
    const int fd = openat(at, "DIR1.LST", O_RDONLY | O_CLOEXEC);
    const ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    return std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  for (const char* parameter : {"DIR1.LST", "''", "."}) {
    SCOPED_TRACE(parameter);
    lay(kList);
    // The run starts in that directory by its handle; a shell's cd would
    // build its full name.
    const fs::path out = dir.path / "out";
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string command = "exec " + ListhopCommand() + " " + parameter + " 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
      if (fchdir(at) == 0 && dup2(outFd, 1) == 1) execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      _exit(127);
    }
    close(outFd);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string output = ReadFile(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("/DIR1.LST, done!"), std::string::npos) << output;
    EXPECT_EQ(content(), kWrapped);
  }
  close(at);
  // The scratch directory's removal walks by full paths: the deep part goes
  // one level at a time from the top.
  for (int depth = 25; depth > 0; --depth) {
    int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 1; i < depth; ++i) {
      const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
    }
    if (depth == 25) {
      const int last = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      unlinkat(last, "DIR1.LST", 0);
      close(last);
    }
    EXPECT_EQ(unlinkat(fd, component.c_str(), AT_REMOVEDIR), 0);
    close(fd);
  }
}

// A list with other names is rewritten as a new file under the name given;
// the other names keep the old text, and a line says how many there are.
TEST(ReplaceTest, AListWithOtherNamesSaysSo) {
  ScratchDir dir;
  const std::string path = fs::canonical(dir.path).string();
  WriteFile(dir.path / "dir1.lst", kList);
  fs::create_hard_link(dir.path / "dir1.lst", dir.path / "conf2.lst");
  RunResult r = RunListhop({path + "/dir1.lst"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "listhop: " + path +
                       "/dir1.lst had 1 other name, which still holds the old text (find -samefile shows them "
                       "before a rewrite)\n");
  EXPECT_EQ(ReadFile(dir.path / "dir1.lst"), kWrapped);
  EXPECT_EQ(ReadFile(dir.path / "conf2.lst"), kList);
}

// Past the file-size limit (ulimit -f) the write fails, and does not kill
// the run: it stops with 7, the list as it was and no work file left.
TEST(ReplaceTest, AFileSizeLimitStopsTheRunCleanly) {
  ScratchDir dir;
  const std::string list = SampleList(5, 300000);
  WriteFile(dir.path / "big.lst", list);
  struct rlimit before {};
  getrlimit(RLIMIT_FSIZE, &before);
  struct rlimit limit = before;
  limit.rlim_cur = 100000;
  // The run inherits the limit, as from the shell's ulimit.
  setrlimit(RLIMIT_FSIZE, &limit);
  RunningListhop run = StartListhop({(dir.path / "big.lst").string()});
  setrlimit(RLIMIT_FSIZE, &before);
  RunResult r = WaitForListhop(run);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
  EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir.path / "big.lst"), list);
  EXPECT_FALSE(fs::exists(dir.path / "lsthptmp.dst"));
}

// A list that a run leaves as it is: a sample list rewritten until its
// text no longer changes (a second run may join a word that a line break
// left after a hyphen).
std::string Settled(unsigned seed, std::size_t bytes) {
  std::string list = Reformatted(SampleList(seed, bytes));
  for (std::string again = Reformatted(list); again != list; again = Reformatted(list)) list = again;
  return list;
}

// A list that a run leaves as it would write it is not written at all: no
// work file is made, and the list keeps its file number, its other names,
// its change time and its stamps. The console is as for a rewritten list.
TEST(ReplaceTest, AnAlreadyWrappedListIsNotWritten) {
  ScratchDir dir, logDir;
  const std::string path = fs::canonical(dir.path).string();
  const std::string wrapped[] = {Settled(41, 3000), Settled(42, 300000)};
  WriteFile(dir.path / "a.lst", wrapped[0]);
  WriteFile(dir.path / "b.lst", wrapped[1]);
  fs::create_hard_link(dir.path / "b.lst", dir.path / "other.name");
  SetStamp(dir.path / "a.lst", 820000000, 123456789);
  const struct stat before[] = {StatOf(dir.path / "a.lst"), StatOf(dir.path / "b.lst")};
  const fs::path log = logDir.path / "calls";
  RunResult r =
      RunListhop({path + "/*.lst"}, {.env = {{"LISTHOP_FAULT_LOG", log.string()}}, .preload = LISTHOP_FAULT_LIBRARY});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Listhop found 2 file(s) to process.\nWrapping " + path + "/a.lst, done!\nWrapping " + path +
                       "/b.lst, done!\nListhopped 2 file(s).\n");
  EXPECT_EQ(r.err, "");
  const char* const names[] = {"a.lst", "b.lst"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    const struct stat after = StatOf(dir.path / names[i]);
    EXPECT_EQ(after.st_ino, before[i].st_ino);
    EXPECT_EQ(after.st_nlink, before[i].st_nlink);
    EXPECT_EQ(after.st_ctim.tv_sec, before[i].st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before[i].st_ctim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
    EXPECT_TRUE(ReadFile(dir.path / names[i]) == wrapped[i]);
  }
  // Nothing is made, renamed or removed: no call names a work file.
  const std::string calls = ReadFile(log);
  EXPECT_NE(calls.find(" read " + path + "/b.lst"), std::string::npos);
  EXPECT_EQ(calls.find("lsthptmp"), std::string::npos) << calls;
}

// Lists that differ from their new text in one place only, at its start,
// at its end, or where the pass on threads cuts the list into pieces: each
// is rewritten exactly as filter mode writes it.
TEST(ReplaceTest, AListThatDiffersInOnePlaceIsRewrittenWhole) {
  const std::string wrapped = Settled(43, 5 * 64 * 1024);
  // A doubled blank in the description of the entry that stands across
  // the given offset, which the rewrite takes out again.
  auto doubledBlankAt = [&](std::size_t offset) {
    std::string list = wrapped;
    const std::size_t header = list.rfind(".ZIP", offset);
    list.insert(list.find(' ', header + 34), " ");
    return list;
  };
  struct Case {
    const char* where;
    std::string list;
  } cases[] = {
      {"the first line's end", "\r" + wrapped},
      {"the last byte", wrapped.substr(0, wrapped.size() - 1)},
      {"an end mark after the end", wrapped + "\x1a"},
      {"the first piece's end", doubledBlankAt(64 * 1024)},
      {"the third piece's start", doubledBlankAt(2 * 64 * 1024 + 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_NE(Reformatted(c.list), c.list);
    ScratchDir dir;
    WriteFile(dir.path / "a.lst", c.list);
    RunResult r = RunListhop({(dir.path / "a.lst").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(ReadFile(dir.path / "a.lst") == Reformatted(c.list));
    EXPECT_FALSE(fs::exists(dir.path / "lsthptmp.dst"));
    EXPECT_FALSE(fs::exists(dir.path / "lsthptmp.tmp"));
  }
}

// A list that is a mount point (a file bound over it) cannot be renamed
// over: the run stops with 7 and says why, without calling the list in use.
TEST(ReplaceTest, AListThatIsAMountPointIsNotSaidToBeInUse) {
  if (geteuid() != 0) GTEST_SKIP() << "binding a file over a list takes root";
  ScratchDir dir, aside;
  WriteFile(dir.path / "a.lst", kList);
  WriteFile(aside.path / "over.lst", kList);
  ShellResult bound =
      Shell("mount --bind '" + (aside.path / "over.lst").string() + "' '" + (dir.path / "a.lst").string() + "' 2>&1");
  if (bound.exitCode != 0) GTEST_SKIP() << "mount --bind refused here: " << bound.output;
  // By the exchange of names, and as where there is none.
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "no exchange");
    RunOptions options{.preload = LISTHOP_FAULT_LIBRARY};
    if (!exchange) options.env["LISTHOP_FAULT_NO_EXCHANGE"] = "1";
    RunResult r = RunListhop({(dir.path / "a.lst").string()}, options);
    EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
    EXPECT_NE(r.err.find(std::strerror(EBUSY)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("in use"), std::string::npos) << r.err;
  }
  Shell("umount '" + (dir.path / "a.lst").string() + "'");
  EXPECT_EQ(ReadFile(dir.path / "a.lst"), kList);
  EXPECT_FALSE(fs::exists(dir.path / "lsthptmp.dst"));
  EXPECT_FALSE(fs::exists(dir.path / "lsthptmp.tmp"));
}

}  // namespace
}  // namespace listhop::testing
