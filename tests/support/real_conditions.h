// Real conditions for the end-to-end tests: mounted file systems, a second
// user, the protected-hardlinks setting, and writer and reader processes
// that work on a list while listhop rewrites it. Each piece undoes what it
// made when it goes out of scope; where the machine cannot give it, `skip`
// says why and the test calls GTEST_SKIP() with it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace listhop::testing {

// Runs `command` with /bin/sh; its standard output and error, and the
// exit code (-1 when it did not exit normally).
struct ShellResult {
  int exitCode = -1;
  std::string output;
};
ShellResult Shell(const std::string& command);

// Why a test that needs root cannot run here, or empty.
std::string NeedRoot();

// A file system mounted on a fresh directory under /tmp (mode 0755, so
// that other users reach it), unmounted and removed with its image at the
// end.
enum class FileSystem { kTmpfs, kXfs, kBtrfs, kVfat, kFuseFat, kFuseExfat };
struct Mount {
  // `options` go to a tmpfs mount ("size=1m,nr_inodes=8,mode=1777"); the
  // images are made at the size their mkfs needs.
  explicit Mount(FileSystem kind, const std::string& options = "");
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  std::filesystem::path root;  // the mounted directory; empty on a skip
  std::string skip;            // why it could not be mounted
  std::string name;            // "xfs", "FUSE FAT", ...

  std::filesystem::path scratch;  // holds the mount point and the image
  std::string unmount;            // the command that undoes the mount
  std::string loopDevice;         // set up by hand for FUSE exfat
};

// A user made for the test with useradd (its own group, no home), removed
// with userdel at the end together with any file it still owns in the
// test's scratch directories (LiveScratchDirs), each step bounded in time.
// RunListhop runs a copy of the program for it below the temporary
// directory, since the build tree may lie out of its reach; `skip` says so
// when it cannot run that copy.
struct OtherUser {
  OtherUser();
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string skip;
};

// fs.protected_hardlinks set to 1 for the scope, the old value put back.
struct ProtectedHardlinks {
  ProtectedHardlinks();
  ~ProtectedHardlinks();
  ProtectedHardlinks(const ProtectedHardlinks&) = delete;
  ProtectedHardlinks& operator=(const ProtectedHardlinks&) = delete;

  std::string skip;
  std::string oldValue;
};

// The line a writer appends the nth time: "NEW000123", no leading space, so
// the pass copies it unchanged.
std::string AppendedLine(long n);

// A separate process that appends AppendedLine(0), (1), ... to a list.
enum class WriterKind {
  kHolding,          // opens the list once (O_WRONLY|O_APPEND) and keeps it open
  kOpenAppendClose,  // opens, appends one line and closes each time
};
struct Writer {
  // Appends every `intervalMs` milliseconds (-1: only on Append()). A
  // holding writer has the list open when the constructor returns.
  Writer(WriterKind kind, const std::filesystem::path& list, int intervalMs);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  pid_t pid = -1;
  int control = -1;  // commands to the process
  int result = -1;   // its answers
};
// One more line now; returns once it is written.
void Append(Writer& writer);
// Ends the process; the number of lines it appended.
long Stop(Writer& writer);

// A separate process that opens the list by its name again and again.
struct Reader {
  explicit Reader(const std::filesystem::path& list);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  pid_t pid = -1;
  int control = -1;
  int result = -1;
};
struct ReaderCounts {
  long opens = 0;    // tries
  long missing = 0;  // of them, failed with ENOENT
};
// Ends the process; what it saw.
ReaderCounts Stop(Reader& reader);

// A separate process, as `uid`:`gid`, that trades the names `a` and `b` of
// `dir` again and again (one exchange of the two, where the file system
// has it; else three renames by a third name), as a user who owns the
// directory can.
struct NameTrader {
  NameTrader(uid_t uid, gid_t gid, const std::filesystem::path& dir, const std::string& a, const std::string& b);
  ~NameTrader();
  NameTrader(const NameTrader&) = delete;
  NameTrader& operator=(const NameTrader&) = delete;

  pid_t pid = -1;
  int control = -1;
  int result = -1;
};
// Ends the process; the trades it made.
long Stop(NameTrader& trader);

// Whether every line AppendedLine(0) to (count - 1) is a line of `path`.
// Lists the missing ones otherwise.
std::vector<long> MissingAppends(const std::filesystem::path& path, long count);

// The names of the work files that are left in `dir`.
std::vector<std::string> WorkFilesIn(const std::filesystem::path& dir);

// Sample lists (SampleList with seeds from `seed`) of `bytes` each, written
// into `dir`, which every user may reach.
struct ListDir {
  ListDir(const std::filesystem::path& dir, const std::vector<std::string>& names, std::size_t bytes,
          unsigned seed = 70);
  std::filesystem::path File(std::size_t i) const { return path / names[i]; }

  std::filesystem::path path;  // canonical, as listhop prints it
  std::vector<std::string> names;
  std::vector<std::string> oldList;
};

// `ci` repetitions, or `long` with LISTHOP_LONG_TESTS=1.
int Repetitions(int ci, int longRuns);

// Gives `path` and everything below it to `uid`:`gid`.
void GiveTo(const std::filesystem::path& path, uid_t uid, gid_t gid);

}  // namespace listhop::testing
