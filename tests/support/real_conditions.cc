/*
 * Gives tests the machine conditions they ask for and takes them away again in destructors. A
 * constructor fills `skip` and returns early where the machine lacks something, and Check throws
 * where a basic call fails. The writer, reader and trader are forked children with one pipe for
 * commands and one for answers: each sends 'r' once ready, looks for a command between its steps,
 * and answers 's' with its counts. Stop must read those counts before EndChild kills the process;
 * EndChild then clears the pid and descriptors, so the later destructor finds nothing to do.
 */
#include "support/real_conditions.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "support/run_listhop.h"

namespace listhop::testing {

namespace fs = std::filesystem;

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Inside single quotes the shell expands nothing. A quote in the word closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool HaveCommand(const std::string& name) { return Shell("command -v " + name + " >/dev/null").exitCode == 0; }

// The first of `names` that this machine has, or empty.
std::string FirstCommand(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (HaveCommand(name)) return name;
  }
  return {};
}

// A line of /proc/filesystems is an optional "nodev", a tab and the name. The name must fill the
// line or follow a tab, so asking for "fat" does not match "vfat".
bool KernelHas(const std::string& fileSystem) {
  std::ifstream known("/proc/filesystems");
  for (std::string line; std::getline(known, line);) {
    // The size test comes first, since the unsigned subtraction would wrap on a shorter line.
    if (line.size() >= fileSystem.size() && line.substr(line.size() - fileSystem.size()) == fileSystem &&
        (line.size() == fileSystem.size() || line[line.size() - fileSystem.size() - 1] == '\t')) {
      return true;
    }
  }
  return false;
}

// useradd and userdel refuse while another of them holds /etc/passwd.
ShellResult Retried(const std::string& command) {
  ShellResult r;
  // At most 50 tries, 100 ms apart. Only a failure whose output mentions "lock" is tried again;
  // another failure is returned at once, and after the last try its result is returned as it is.
  for (int i = 0; i < 50; ++i) {
    r = Shell(command);
    if (r.exitCode == 0 || r.output.find("lock") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return r;
}

// "NEW000123\r\n" into `out`, with no library call, for the forked writers.
std::size_t FormatAppended(long n, char* out) {
  std::size_t length = 0;
  for (char c : {'N', 'E', 'W'}) out[length++] = c;
  char digits[20];
  int count = 0;
  // Digits come out lowest first and are copied back in reverse. The loop runs on to six digits,
  // so 123 is stored as 3,2,1,0,0,0 and written as 000123; a number of seven digits keeps them
  // all.
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 || count < 6);
  while (count > 0) out[length++] = digits[--count];
  out[length++] = '\r';
  out[length++] = '\n';
  return length;
}

// A single write with no loop: a short count is a failure. The messages and lines sent through
// here are a few bytes long, and on a list opened with O_APPEND one write puts the whole line at
// the end.
bool WriteAll(int fd, const void* data, std::size_t size) {
  return write(fd, data, size) == static_cast<ssize_t>(size);
}

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // End of file counts as failure. That is how the parent learns that a child exited before it
    // answered.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A forked child with a command pipe in and an answer pipe out. `body`
// runs in the child and must keep to async-signal-safe calls.
template <typename Body>
pid_t ForkWithPipes(int& control, int& result, Body body) {
  // Close-on-exec keeps these ends out of programs started later, such as the shell that popen
  // runs.
  int toChild[2], fromChild[2];
  Check(pipe2(toChild, O_CLOEXEC) == 0 && pipe2(fromChild, O_CLOEXEC) == 0, "pipe");
  pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    // The child must drop its copy of the command pipe's writing end, or it would never see that
    // pipe end.
    close(toChild[1]);
    close(fromChild[0]);
    body(toChild[0], fromChild[1]);
    // Leaves without running the exit handlers or flushing the stdio buffers that the child copied
    // from the test process.
    _exit(0);
  }
  // With its own copy of the answer pipe's writing end closed, the parent gets end of file when
  // the child dies, where it would otherwise wait for ever.
  close(toChild[0]);
  close(fromChild[1]);
  control = toChild[1];
  result = fromChild[0];
  return pid;
}

void EndChild(pid_t& pid, int& control, int& result) {
  // The guard matters: kill with a pid of -1 would signal every process this one may signal. With
  // the fields set to -1 below, a second call does nothing.
  if (pid > 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (control >= 0) close(control);
  if (result >= 0) close(result);
  pid = -1;
  control = result = -1;
}

// The next command from the test, waiting up to `timeoutMs` (-1: for ever):
// 0 when none came, 's' at the end of the pipe.
char NextCommand(int control, int timeoutMs) {
  pollfd p = {control, POLLIN, 0};
  // A timeout and a poll error both count as no command. When the other end is closed, poll
  // returns at once and the read gives no byte, which becomes 's'.
  if (poll(&p, 1, timeoutMs) <= 0) return 0;
  char c = 0;
  return read(control, &c, 1) == 1 ? c : 's';
}

}  // namespace

ShellResult Shell(const std::string& command) {
  ShellResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  // Reads to end of file before pclose, so a command with much output cannot block on a full pipe.
  // It also means waiting for any background process that still holds the pipe.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string NeedRoot() { return geteuid() == 0 ? std::string() : "needs root"; }

Mount::Mount(FileSystem kind, const std::string& options) {
  // Indexed by the value of FileSystem, so the order must match the enum.
  static const char* const kNames[] = {"tmpfs", "xfs", "btrfs", "vfat", "FUSE FAT", "FUSE exfat"};
  name = kNames[static_cast<int>(kind)];
  skip = NeedRoot();
  if (!skip.empty()) return;
  bool fuse = kind == FileSystem::kFuseFat || kind == FileSystem::kFuseExfat;
  if (fuse && !fs::exists("/dev/fuse")) {
    skip = "no /dev/fuse";
    return;
  }
  if (kind == FileSystem::kVfat && !KernelHas("vfat")) {
    skip = "the kernel has no vfat (not in /proc/filesystems)";
    return;
  }
  // Each file system: its mkfs, the image size it needs, and the mounter.
  std::string mkfs, mounter;
  std::uintmax_t imageBytes = 0;
  switch (kind) {
    case FileSystem::kTmpfs:
      break;
    case FileSystem::kXfs:
      mkfs = FirstCommand({"mkfs.xfs"});
      // 300u << 20 is 300 MiB, or 314572800 bytes. The shift is done in unsigned int before it is
      // widened, so with 32 bits a size of 4096u << 20 would wrap to 0.
      imageBytes = 300u << 20;
      break;
    case FileSystem::kBtrfs:
      mkfs = FirstCommand({"mkfs.btrfs"});
      imageBytes = 110u << 20;
      break;
    case FileSystem::kVfat:
      mkfs = FirstCommand({"mkfs.vfat"});
      imageBytes = 16u << 20;
      break;
    case FileSystem::kFuseFat:
      mkfs = FirstCommand({"mkfs.vfat"});
      mounter = FirstCommand({"fusefat"});
      imageBytes = 16u << 20;
      break;
    case FileSystem::kFuseExfat:
      mkfs = FirstCommand({"mkfs.exfat", "mkexfatfs"});
      mounter = FirstCommand({"mount.exfat-fuse", "exfat-fuse"});
      imageBytes = 16u << 20;
      break;
  }
  if (kind != FileSystem::kTmpfs && mkfs.empty()) {
    skip = "no mkfs for " + name;
    return;
  }
  if (fuse && mounter.empty()) {
    skip = "no FUSE driver for " + name;
    return;
  }

  std::string pattern = "/tmp/listhop-mount-XXXXXX";
  // mkdtemp writes the final name over the X's in `pattern` and makes the directory with mode
  // 0700, hence the chmod below. Skips above this point have created nothing; later ones leave
  // `scratch` set for the destructor to remove.
  Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  scratch = pattern;
  chmod(scratch.c_str(), 0755);
  const fs::path mountPoint = scratch / "mnt", image = scratch / "image";
  fs::create_directory(mountPoint);

  std::string command;
  if (kind == FileSystem::kTmpfs) {
    command = "mount -t tmpfs -o " + Quoted(options) + " listhop-test " + Quoted(mountPoint);
  } else {
    // A sparse image: only what mkfs writes takes room on the disk.
    { std::ofstream create(image); }
    fs::resize_file(image, imageBytes);
    ShellResult made = Shell(mkfs + " " + Quoted(image) + " >/dev/null");
    if (made.exitCode != 0) {
      skip = mkfs + " failed: " + made.output;
      return;
    }
    if (kind == FileSystem::kFuseFat) {
      // With stdout redirected here, and the 2>&1 that Shell appends following it, a driver that
      // stays in the background holds no end of Shell's pipe. Otherwise Shell would read for as
      // long as the mount lasted.
      command = mounter + " -o rw+ " + Quoted(image) + " " + Quoted(mountPoint) + " >/dev/null";
    } else if (kind == FileSystem::kFuseExfat) {
      // The exfat driver wants a block device, not an image file.
      ShellResult loop = Shell("losetup -f --show " + Quoted(image));
      if (loop.exitCode != 0) {
        skip = "losetup refused: " + loop.output;
        return;
      }
      // losetup prints the device and a newline; only the device is kept. It is stored before the
      // mount is tried, so the destructor detaches it even when the mount is refused.
      loopDevice = loop.output.substr(0, loop.output.find('\n'));
      command = mounter + " " + Quoted(loopDevice) + " " + Quoted(mountPoint) + " >/dev/null";
    } else {
      // Here mount sets up the loop device itself and umount frees it, so `loopDevice` stays
      // empty.
      command = "mount -o loop " + Quoted(image) + " " + Quoted(mountPoint);
    }
  }
  ShellResult mounted = Shell(command);
  if (mounted.exitCode != 0) {
    skip = "mounting " + name + " refused: " + mounted.output;
    return;
  }
  // Set only once the mount has worked: the destructor takes an empty `unmount` to mean that
  // nothing is mounted.
  unmount = (fuse ? "fusermount -u " : "umount ") + Quoted(mountPoint);
  root = mountPoint;
}

Mount::~Mount() {
  bool unmounted = unmount.empty();
  // A FUSE driver or a just-ended run may hold the mount busy for a moment.
  for (int i = 0; i < 50 && !unmounted; ++i) {
    // The plain umount is a second way out, for when the first command fails.
    unmounted = Shell(unmount).exitCode == 0 || Shell("umount " + Quoted(root)).exitCode == 0;
    if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!loopDevice.empty()) Shell("losetup -d " + Quoted(loopDevice));
  // While the file system is still mounted, remove_all would go down into it, so the scratch
  // directory stays.
  if (!unmounted) {
    std::fprintf(stderr, "could not unmount %s; left in place\n", root.c_str());
    return;
  }
  std::error_code ignored;
  if (!scratch.empty()) fs::remove_all(scratch, ignored);
}

// How long one step of a teardown may take.
constexpr int kCleanUpSeconds = 60;

OtherUser::OtherUser() {
  skip = NeedRoot();
  if (skip.empty() && !HaveCommand("useradd")) skip = "no useradd";
  if (!skip.empty()) return;
  static std::atomic<int> made{0};
  // The process id keeps test processes apart and the atomic counter keeps the users of one
  // process apart: process 4321 makes lsthp4321u0, then lsthp4321u1.
  std::string candidate = "lsthp" + std::to_string(getpid()) + "u" + std::to_string(made++);
  ShellResult r = Retried("useradd --no-create-home --user-group --shell /usr/sbin/nologin " + candidate);
  if (r.exitCode != 0) {
    skip = "useradd refused: " + r.output;
    return;
  }
  // Set only after useradd succeeded, since the destructor deletes the user whenever `name` is not
  // empty. That includes a skip from the probe below.
  name = candidate;
  passwd* entry = getpwnam(name.c_str());
  Check(entry != nullptr, "getpwnam");
  uid = entry->pw_uid;
  gid = entry->pw_gid;
  // The user runs a copy of listhop under the temporary directory, where its
  // lists lie too; where it cannot reach or execute that copy, it skips.
  RunResult probe = RunListhop({"--version"}, {.uid = uid, .gid = gid});
  if (probe.exitCode != 0) {
    skip = "the user " + name + " cannot run listhop copied below " + fs::temp_directory_path().string() + " (exit " +
           std::to_string(probe.exitCode) + "): that directory is out of its reach or mounted noexec";
  }
}

OtherUser::~OtherUser() {
  if (name.empty()) return;
  // Whatever it still owns in the test's scratch directories goes first, so
  // a later user with the same id inherits nothing. Nothing else is
  // searched, and a file system that hangs below one is given up on.
  for (const fs::path& dir : LiveScratchDirs()) {
    Shell("timeout -k 5 " + std::to_string(kCleanUpSeconds) + " find " + Quoted(dir.string()) + " -xdev -depth -user " +
          name + " -delete");
  }
  Retried("timeout -k 5 " + std::to_string(kCleanUpSeconds) + " userdel " + name);
}

ProtectedHardlinks::ProtectedHardlinks() {
  skip = NeedRoot();
  if (!skip.empty()) return;
  const char* const kSetting = "/proc/sys/fs/protected_hardlinks";
  std::getline(std::ifstream(kSetting), oldValue);
  // Already 1: nothing is written, and the destructor leaves it alone too. A scope nested in
  // another therefore does not undo the outer one's setting.
  if (oldValue == "1") return;
  std::ofstream(kSetting) << "1\n";
  std::string now;
  // Reads the setting back, because a failed stream write raises no error by itself.
  std::getline(std::ifstream(kSetting), now);
  if (now != "1") skip = "cannot set fs.protected_hardlinks";
}

ProtectedHardlinks::~ProtectedHardlinks() {
  if (!oldValue.empty() && oldValue != "1") std::ofstream("/proc/sys/fs/protected_hardlinks") << oldValue << "\n";
}

std::string AppendedLine(long n) {
  char line[32];
  std::size_t length = FormatAppended(n, line);
  return std::string(line, length - 2);
}

Writer::Writer(WriterKind kind, const fs::path& list, int intervalMs) {
  // Made into a string before the fork, as the child must not allocate memory.
  const std::string path = list.string();
  pid = ForkWithPipes(control, result, [&](int commands, int answers) {
    const bool holding = kind == WriterKind::kHolding;
    // Opened before 'r' is sent, so the constructor returns only once the list is held open.
    int held = holding ? open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
    if (holding && held < 0) _exit(2);
    if (!WriteAll(answers, "r", 1)) _exit(2);
    long appended = 0;
    for (;;) {
      // The interval serves as the poll timeout: when it runs out, the command is 0 and a line is
      // appended without an answer. With -1 the child waits for a command.
      char command = NextCommand(commands, intervalMs);
      if (command == 's') break;
      char line[32];
      std::size_t length = FormatAppended(appended, line);
      // No O_CREAT: a list missing under its name gets no new file.
      int fd = holding ? held : open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0) {
        // Only a whole line moves the count on. After a failed open or write the next try uses the
        // same number, so the counted lines run from 0 without a gap.
        if (WriteAll(fd, line, length)) ++appended;
        if (!holding) close(fd);
      }
      if (command == 'a' && !WriteAll(answers, "a", 1)) _exit(2);
    }
    WriteAll(answers, &appended, sizeof appended);
  });
  char ready = 0;
  Check(ReadAll(result, &ready, 1) && ready == 'r', "the writer could not open the list");
}

Writer::~Writer() { EndChild(pid, control, result); }

void Append(Writer& writer) {
  char done = 0;
  Check(WriteAll(writer.control, "a", 1) && ReadAll(writer.result, &done, 1) && done == 'a', "writer append");
}

// The count is read first, because EndChild kills the process and closes the pipes.
long Stop(Writer& writer) {
  long appended = -1;
  Check(WriteAll(writer.control, "s", 1) && ReadAll(writer.result, &appended, sizeof appended), "writer stop");
  EndChild(writer.pid, writer.control, writer.result);
  return appended;
}

Reader::Reader(const fs::path& list) {
  const std::string path = list.string();
  pid = ForkWithPipes(control, result, [&](int commands, int answers) {
    long counts[2] = {0, 0};  // opens, ENOENT
    if (!WriteAll(answers, "r", 1)) _exit(2);
    for (;;) {
      // Sixteen opens for each look at the command pipe keep the process mostly busy with the
      // list; a stop takes effect after the batch. Failures other than ENOENT count as opens but
      // not as missing.
      for (int i = 0; i < 16; ++i) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ++counts[0];
        if (fd >= 0) {
          close(fd);
        } else if (errno == ENOENT) {
          ++counts[1];
        }
      }
      if (NextCommand(commands, 0) == 's') break;
    }
    WriteAll(answers, counts, sizeof counts);
  });
  char ready = 0;
  Check(ReadAll(result, &ready, 1) && ready == 'r', "reader start");
}

Reader::~Reader() { EndChild(pid, control, result); }

ReaderCounts Stop(Reader& reader) {
  long counts[2] = {-1, -1};
  Check(WriteAll(reader.control, "s", 1) && ReadAll(reader.result, counts, sizeof counts), "reader stop");
  EndChild(reader.pid, reader.control, reader.result);
  return {.opens = counts[0], .missing = counts[1]};
}

NameTrader::NameTrader(uid_t uid, gid_t gid, const fs::path& dir, const std::string& a, const std::string& b) {
  const std::string path = dir.string(), aside = a + ".aside";
  pid = ForkWithPipes(control, result, [&](int commands, int answers) {
    // Opened before the change of user, so the renames work from this descriptor even if the user
    // cannot walk the path to it. The renames themselves are still checked against the user's
    // rights.
    int at = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Groups go first and the user id last: after setuid to an ordinary user, setgroups and setgid
    // would be refused.
    if (at < 0 || setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    if (!WriteAll(answers, "r", 1)) _exit(2);
    long trades = 0;
    for (;;) {
      for (int i = 0; i < 16; ++i) {
        // The exchange is atomic. If it fails, `a` goes aside, `b` becomes `a` and the one set
        // aside becomes `b`, so for a moment one of the names is missing.
        if (renameat2(at, a.c_str(), at, b.c_str(), RENAME_EXCHANGE) != 0 &&
            (renameat(at, a.c_str(), at, aside.c_str()) != 0 || renameat(at, b.c_str(), at, a.c_str()) != 0 ||
             renameat(at, aside.c_str(), at, b.c_str()) != 0)) {
          _exit(3);
        }
        ++trades;
      }
      // Looked at only after 16 trades, an even number, so if nothing else touches the names both
      // are back on their first files at the stop.
      if (NextCommand(commands, 0) == 's') break;
    }
    WriteAll(answers, &trades, sizeof trades);
  });
  char ready = 0;
  Check(ReadAll(result, &ready, 1) && ready == 'r', "the trader could not start as its user");
}

NameTrader::~NameTrader() { EndChild(pid, control, result); }

long Stop(NameTrader& trader) {
  long trades = -1;
  Check(WriteAll(trader.control, "s", 1) && ReadAll(trader.result, &trades, sizeof trades), "trader stop");
  EndChild(trader.pid, trader.control, trader.result);
  return trades;
}

// Order and repeats do not matter, as the lines go into a set. ReadLines splits at the newline and
// leaves the carriage return, which is cut off here to match AppendedLine.
std::vector<long> MissingAppends(const fs::path& path, long count) {
  std::unordered_set<std::string> lines;
  for (std::string line : ReadLines(path)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.insert(line);
  }
  std::vector<long> missing;
  for (long n = 0; n < count; ++n) {
    if (lines.count(AppendedLine(n)) == 0) missing.push_back(n);
  }
  return missing;
}

std::vector<std::string> WorkFilesIn(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // Compared without regard to ASCII case, as a FAT file system may show the names in capitals;
    // the name is returned as the directory gives it.
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "lsthptmp.dst" || lower == "lsthptmp.tmp") found.push_back(name);
  }
  return found;
}

ListDir::ListDir(const fs::path& dir, const std::vector<std::string>& listNames, std::size_t bytes, unsigned seed)
    : names(listNames) {
  fs::create_directories(dir);
  // Open to every user from the test's own scratch directory down, so that
  // another user reaches it.
  fs::path top = dir;
  // The last match wins, so `top` is the highest directory named "listhop-...". For
  // /tmp/listhop-test-ab/lists the loop below opens lists and listhop-test-ab and leaves /tmp
  // alone. With no such name, only `dir` is changed.
  for (fs::path p = dir; p.has_relative_path(); p = p.parent_path()) {
    if (p.filename().string().rfind("listhop-", 0) == 0) top = p;
  }
  for (fs::path p = dir;; p = p.parent_path()) {
    chmod(p.c_str(), 0755);
    if (p == top || !p.has_relative_path()) break;
  }
  // The directory must exist by now for canonical to succeed, and File(i) below needs `path` set.
  path = fs::canonical(dir);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Each list has its own seed, so the lists differ but are the same on every run: from 70, the
    // third gets 72.
    oldList.push_back(SampleList(seed + static_cast<unsigned>(i), bytes));
    WriteFile(File(i), oldList[i]);
  }
}

int Repetitions(int ci, int longRuns) {
  const char* setting = std::getenv("LISTHOP_LONG_TESTS");
  return setting != nullptr && std::string(setting) == "1" ? longRuns : ci;
}

// lchown changes a symbolic link itself and not its target. The symlink_status test and the
// iterator's default keep the walk from following links to directories outside the tree.
void GiveTo(const fs::path& path, uid_t uid, gid_t gid) {
  Check(lchown(path.c_str(), uid, gid) == 0, "lchown");
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    Check(lchown(entry.path().c_str(), uid, gid) == 0, "lchown");
  }
}

}  // namespace listhop::testing
