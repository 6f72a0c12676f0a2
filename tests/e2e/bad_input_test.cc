// Input that is not a proper list, names and paths that are odd, files that
// only look like lists, and settings of garbage: each has its outcome, and
// no list is lost.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kNoFiles = "No files found.  First parameter must be a valid file specification.";
const std::string kBadNumber = "The second parameter is NOT a valid numeric!";

const std::string kList =
    "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists, with a well-known\r\n"
    "                               | command-line interface.\r\n"
    "                               | Uploaded by: Joe Sysop\r\n";
const std::string kWrapped =
    "FOOBAR.ZIP        512  04-10-96  Handy tool to sort and merge lists, with a\r\n"
    " | well-known command-line interface.\r\n";

std::string RandomBytes(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// The pass's output is lines of at most 255 characters, each ended by CR LF,
// with no line end or end mark inside.
void ExpectWellFormed(const std::string& out) {
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string line = out.substr(start, end - start);
    EXPECT_LE(line.size(), 255u);
    EXPECT_EQ(line.find_first_of("\r\n\x1a"s), std::string::npos) << "line at byte " << start;
    start = end + 2;
  }
}

const std::string kNoEntry = " has no file entry: not a list, left unchanged\n";
const std::string kHoldsNul = " holds NUL bytes: not a text list, left unchanged\n";
const std::string kUtf8 =
    " is UTF-8 text: its descriptions would be damaged, as listhop reads code page 437, left unchanged\n";

// What a run in place leaves of files that are no proper lists. One with a
// file entry comes out as filter mode makes it, under its name, with its
// stamp. A file that holds a NUL byte (a program, an archive, a picture),
// no line that opens a file entry (a script, a text, random bytes), or
// UTF-8 text beyond ASCII is left byte for byte, and the run goes on.
TEST(BadInputTest, ContentThatIsNoProperList) {
  const std::string binary = RandomBytes(7, 200000);
  std::string noNul = binary;
  std::replace(noNul.begin(), noNul.end(), '\0', 'x');
  const std::string nulsAndText = std::string(300, '\0') + "\r\ntext\0after\0NULs\r\n"s;
  const std::string jpeg = "\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s + RandomBytes(5, 3000);
  const std::string utf8List =
      "FOOBAR.ZIP        512  04-10-96  Caf\xc3\xa9 f\xc3\xbcr Stra\xc3\x9f"
      "en\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string why;  // empty: rewritten
  } cases[] = {
      {"an entry, only CRs", kList + "\r\r\r", ""},
      {"an entry, end mark in the middle", kList + "\x1asecond list\r\n\x1a\x1a", ""},
      {"an entry and random bytes but NUL", kList + noNul, ""},
      {"code page 437",
       "FOOBAR.ZIP        512  04-10-96  Caf\x82 f\x81r Stra\xe1"
       "en\r\n",
       ""},
      {"UTF-8 cut at the end", utf8List + "\xc3", ""},
      {"empty", "", kNoEntry},
      {"only CRs", "\r\r\r", kNoEntry},
      {"only end marks", "\x1a\x1a\x1a", kNoEntry},
      {"a shell script", "#!/bin/sh\necho hello\n", kNoEntry},
      {"a text", "README\r\n\r\nThe files of this board are listed in DIR1 to DIR12.\r\n", kNoEntry},
      {"random bytes but NUL", noNul.substr(0, 3000), kNoEntry},
      {"NULs and text", nulsAndText, kHoldsNul},
      {"a JPEG header", jpeg, kHoldsNul},
      {"random bytes", binary, kHoldsNul},
      {"UTF-8 beyond ASCII", utf8List, kUtf8},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path list = dir.path / "list.lst";
    WriteFile(list, c.bytes);
    struct timespec times[2] = {{800000000, 0}, {800000000, 4321}};
    ASSERT_EQ(utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
    RunResult r = RunListhop({list.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    struct stat st {};
    ASSERT_EQ(stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_nsec, 4321);
    std::string out = ReadFile(list);
    if (!c.why.empty()) {
      EXPECT_TRUE(out == c.bytes);
      // Read without touching its access time (Linux, as its owner).
      if (kLinuxExtensions) {
        EXPECT_EQ(st.st_atim.tv_sec, 800000000);
      }
      EXPECT_EQ(r.out, "Listhop found 1 file(s) to process.\nWrapping " + list.string() +
                           ", left unchanged.\nListhopped 0 file(s).\n");
      EXPECT_EQ(r.err, "listhop: " + list.string() + c.why);
    } else {
      EXPECT_TRUE(out == Reformatted(c.bytes));
      ExpectWellFormed(out);
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  }
}

// Pointed at a directory that holds programs, texts and UTF-8 beside its
// lists, a run leaves each of them as it was, work file removed, and
// rewrites the lists before and after them; the total counts the lists
// rewritten. Of a file with a NUL in its first block only that block is
// read, and no work file is made for it. A large file is read in pieces on
// worker threads: a NUL in its last piece counts.
TEST(BadInputTest, FilesThatAreNoListsAreLeftAlone) {
  ScratchDir scratch, logDir;
  const fs::path d = fs::canonical(scratch.path);
  std::string program = fs::exists("/bin/ls") ? ReadFile("/bin/ls") : RandomBytes(3, 150000);
  program[0] = '\0';  // as in every program's header
  std::string large;
  while (large.size() < 300000) large += kList;
  large += std::string("tail\0", 5) + kList;
  const std::string readme = "Read me first.\r\n";
  const std::string utf8 = "FOOBAR.ZIP        512  04-10-96  \xe2\x94\x80 f\xc3\xbcr \xe2\x94\x80\r\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.lst", kList},  {"b.bin", program}, {"c.lst", kList}, {"d.big", large},
      {"e.txt", readme}, {"f.lst", utf8},    {"g.lst", kList}};
  for (const auto& [name, bytes] : files) {
    WriteFile(d / name, bytes);
    struct timespec times[2] = {{800000000, 0}, {800000000, 4321}};
    ASSERT_EQ(utimensat(AT_FDCWD, (d / name).c_str(), times, 0), 0);
  }
  ASSERT_EQ(chmod((d / "b.bin").c_str(), 0755), 0);
  const fs::path log = logDir.path / "calls";
  RunResult r =
      RunListhop({d.string()}, {.env = {{"LISTHOP_FAULT_LOG", log.string()}}, .preload = LISTHOP_FAULT_LIBRARY});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  auto wrapping = [&d](const char* name, const char* end) { return "Wrapping " + (d / name).string() + end + "\n"; };
  EXPECT_EQ(r.out, "Listhop found 7 file(s) to process.\n" + wrapping("a.lst", ", done!") +
                       wrapping("b.bin", ", left unchanged.") + wrapping("c.lst", ", done!") +
                       wrapping("d.big", ", left unchanged.") + wrapping("e.txt", ", left unchanged.") +
                       wrapping("f.lst", ", left unchanged.") + wrapping("g.lst", ", done!") +
                       "Listhopped 3 file(s).\n");
  EXPECT_EQ(r.err, "listhop: " + (d / "b.bin").string() + kHoldsNul + "listhop: " + (d / "d.big").string() + kHoldsNul +
                       "listhop: " + (d / "e.txt").string() + kNoEntry + "listhop: " + (d / "f.lst").string() + kUtf8);
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(ReadFile(d / name) == (bytes == kList ? kWrapped : bytes)) << name;
  }
  struct stat st {};
  ASSERT_EQ(stat((d / "b.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_nsec, 4321);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 7);
  // The program's calls in the directory: opened, one block read, closed;
  // no work file between.
  std::vector<std::string> programCalls;
  bool inProgram = false;
  for (const std::string& line : ReadLines(log)) {
    if (line.find(" open " + (d / "b.bin").string()) != std::string::npos) inProgram = true;
    if (line.find(" open " + (d / "c.lst").string()) != std::string::npos) inProgram = false;
    if (inProgram && line.find(d.string()) != std::string::npos)
      programCalls.push_back(line.substr(line.find(' ') + 1));
  }
  const std::string programPath = (d / "b.bin").string();
  EXPECT_EQ(programCalls,
            (std::vector<std::string>{"open " + programPath, "read " + programPath, "close " + programPath}));

  // A text that proves no list only after the pass, and whose new text
  // differs from its first line on, has had a work file made: one that cannot be removed stops the run with
  // code 7, the file still as it was.
  std::string changed = "a line ended by a lone CR\r";
  while (changed.size() < 200 * 1024) changed += readme;
  WriteFile(d / "e.txt", changed);
  RunResult failed = RunListhop({(d / "e.txt").string()}, {.env = {{"LISTHOP_FAULT_CALL", "unlink"},
                                                                   {"LISTHOP_FAULT_PATH", "*/lsthptmp.dst"},
                                                                   {"LISTHOP_FAULT_NTH", "1"},
                                                                   {"LISTHOP_FAULT_ERRNO", "EIO"}},
                                                           .preload = LISTHOP_FAULT_LIBRARY});
  EXPECT_EQ(failed.exitCode, 7) << failed.out << failed.err;
  EXPECT_NE(failed.err.find("listhop: cannot remove " + (d / "lsthptmp.dst").string() + ": Input/output error"),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(ReadFile(d / "e.txt"), changed);
  fs::remove(d / "lsthptmp.dst");
  WriteFile(d / "e.txt", readme);
}

// A sparse upload of a terabyte reads as NULs: its first block is all that
// is read of it, and it is left as it was.
TEST(BadInputTest, ASparseTerabyteIsLeftAloneAtOnce) {
  ScratchDir dir;
  const fs::path upload = dir.path / "upload.lst";
  WriteFile(upload, "");
  std::error_code refused;
  fs::resize_file(upload, std::uintmax_t{1} << 40, refused);
  if (refused) GTEST_SKIP() << "this file system holds no sparse terabyte: " << refused.message();
  RunResult r = RunListhop({upload.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "listhop: " + upload.string() + kHoldsNul);
  EXPECT_EQ(fs::file_size(upload), std::uintmax_t{1} << 40);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(BadInputTest, OddNamesAreRewrittenUnderTheirOwnNames) {
  ScratchDir dir;
  std::vector<std::string> names = {"with  spaces .lst", "new\nline.lst", "\xe9t\xe9\xff.lst", " lead.lst",
                                    "C:\\BBS\\back.lst"};
  for (const std::string& name : names) WriteFile(dir.path / name, kList);
  RunResult r = RunListhop({(dir.path / "*.lst").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::sort(names.begin(), names.end());
  std::string console = "Listhop found 5 file(s) to process.\n";
  // A line end in a name shows as "?", as every control byte does.
  for (std::string name : names) {
    std::replace(name.begin(), name.end(), '\n', '?');
    console += "Wrapping " + (dir.path / name).string() + ", done!\n";
  }
  EXPECT_EQ(r.out, console + "Listhopped 5 file(s).\n");
  for (const std::string& name : names) EXPECT_EQ(ReadFile(dir.path / name), kWrapped) << name;
}

// Removes a tree whose paths may be too long to name whole.
void RemoveTree(int parent, const char* name) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    unlinkat(parent, name, 0);
    return;
  }
  DIR* d = fdopendir(fd);
  std::vector<std::string> entries;
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") entries.push_back(e->d_name);
  }
  for (const std::string& e : entries) RemoveTree(dirfd(d), e.c_str());
  closedir(d);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// A list `depth` directories of 200 characters below `root`; the full path.
std::string DeepList(const fs::path& root, int depth) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::string path = root.string();
  const std::string component(200, 'd');
  for (int i = 0; i < depth; ++i) {
    mkdirat(fd, component.c_str(), 0755);
    int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    path += "/" + component;
  }
  int list = openat(fd, "deep.lst", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_EQ(write(list, kList.data(), kList.size()), static_cast<ssize_t>(kList.size()));
  close(list);
  close(fd);
  return path + "/deep.lst";
}

std::string ReadDeep(const fs::path& root, int depth) {
  std::string path = "deep.lst";
  for (int i = 0; i < depth; ++i) path = std::string(200, 'd') + "/" + path;
  std::string bytes;
  int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  // Walk down one component at a time: the whole path may be too long.
  int fd = dir;
  std::size_t from = 0;
  for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
    int next = openat(fd, path.substr(from, slash - from).c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  int list = openat(fd, path.substr(from).c_str(), O_RDONLY);
  char buffer[4096];
  for (ssize_t n; (n = read(list, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  close(list);
  close(fd);
  return bytes;
}

// Paths are never cut; one the system cannot name at all finds nothing.
TEST(BadInputTest, LongPaths) {
  ScratchDir dir;
  struct Case {
    int depth;
    int exitCode;
  } cases[] = {{2, 0}, {5, 0}, {25, 3}};  // some 400, 1000 and 5000 characters
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    std::string list = DeepList(dir.path, c.depth);
    RunResult r = RunListhop({list});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(ReadDeep(dir.path, c.depth), c.exitCode == 0 ? kWrapped : kList);
    if (c.exitCode == 3) {
      EXPECT_EQ(r.out, ErrorReport(kNoFiles));
    }
    RemoveTree(AT_FDCWD, (dir.path / std::string(200, 'd')).c_str());
  }
  // A last component longer than a name may be.
  RunResult r = RunListhop({(dir.path / (std::string(300, 'x') + ".lst")).string()});
  EXPECT_EQ(r.exitCode, 3);
}

// Directories and FIFOs named like lists are never opened as lists; a
// directory given by its name is the directory of the lists.
TEST(BadInputTest, ThingsNamedLikeLists) {
  ScratchDir dir;
  WriteFile(dir.path / "real.lst", kList);
  fs::create_directory(dir.path / "sub.lst");
  WriteFile(dir.path / "sub.lst" / "inner.lst", kList);
  ASSERT_EQ(mkfifo((dir.path / "fifo.lst").c_str(), 0644), 0);
  struct Case {
    std::string parameter;
    int exitCode;
    std::string real, inner;  // the two lists after the run
  } cases[] = {
      {(dir.path / "*.lst").string(), 0, kWrapped, kList},
      {(dir.path / "fifo.lst").string(), 3, kWrapped, kList},
      {(dir.path / "sub.lst").string(), 0, kWrapped, kWrapped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    RunResult r = RunListhop({c.parameter});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(ReadFile(dir.path / "real.lst"), c.real);
    EXPECT_EQ(ReadFile(dir.path / "sub.lst" / "inner.lst"), c.inner);
    EXPECT_TRUE(fs::is_fifo(dir.path / "fifo.lst"));
    EXPECT_TRUE(fs::is_directory(dir.path / "sub.lst"));
  }
}

// A second parameter of garbage stops the run before any list is touched;
// a MARGIN of garbage is the default margin.
TEST(BadInputTest, GarbageSettings) {
  struct Case {
    const char* margin;  // nullptr: unset
    std::string prefix;  // empty: no second parameter
    int exitCode;
  } cases[] = {
      {nullptr, "\xff\x01zz", 2},
      {nullptr, "1:1:1:1", 2},
      {nullptr, "99999999999999999999", 2},
      {nullptr, std::string(300, '1'), 2},
      {nullptr, "1:\x1b[2J", 2},
      {"\xff\xfe garbage", "", 0},
      {"99999999999", "", 0},
      {"-78", "", 0},
      {"78x", "", 0},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("MARGIN=") + (c.margin ? c.margin : "-") + " prefix=" + c.prefix);
    WriteFile(dir.path / "a.lst", kList);
    RunOptions options;
    if (c.margin != nullptr) options.env["MARGIN"] = c.margin;
    std::vector<std::string> args = {(dir.path / "a.lst").string()};
    if (!c.prefix.empty()) args.push_back(c.prefix);
    RunResult r = RunListhop(args, options);
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (c.exitCode == 2) {
      EXPECT_EQ(r.out, ErrorReport(kBadNumber));
    }
    EXPECT_EQ(ReadFile(dir.path / "a.lst"), c.exitCode == 0 ? kWrapped : kList);
  }
}

// A list of one line of a gigabyte (a sparse file, so it costs no disk,
// and of NULs, so filter mode reads it): the line's first 255 characters
// are kept and the run holds only its buffers. Some 20 seconds in the sanitizer build, so it runs only when
// LISTHOP_LONG_TESTS is set.
TEST(BadInputTest, OneLineOfAGigabyte) {
  const char* wanted = std::getenv("LISTHOP_LONG_TESTS");
  if (wanted == nullptr || *wanted == '\0') GTEST_SKIP() << "set LISTHOP_LONG_TESTS=1 to run it";
  ScratchDir dir;
  const fs::path list = dir.path / "one.lst";
  const std::string head = "A list of one line: ";
  const std::string tail = "\r\nlast line\r\n";
  constexpr off_t kSize = off_t{1} << 30;
  {
    int fd = open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), kSize), static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  RunResult r = RunListhop({"-"}, {.inputFile = list});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == head + std::string(255 - head.size(), '\0') + tail);
  std::printf("one line of %lld bytes: peak memory %ld KiB\n", static_cast<long long>(kSize + tail.size()),
              r.maxResidentKiB);
  RecordProperty("peak_memory_kib", static_cast<int>(r.maxResidentKiB));
  // Streaming, not holding the list: far below its size.
  EXPECT_LT(r.maxResidentKiB, 256 * 1024);
}

}  // namespace
}  // namespace listhop::testing
