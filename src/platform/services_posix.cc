// POSIX implementation of the operating-system services. On Linux, unless
// built with LISTHOP_PORTABLE_POSIX, a few extensions serve better: the
// processor affinity, early writeback, read leases that tell when a board
// opens a list for writing, and extended attributes (access lists among
// them). Elsewhere: the online processors, no early writeback, the change
// check alone, and no attributes to carry over.
#if defined(__linux__) && !defined(LISTHOP_PORTABLE_POSIX)
#define LISTHOP_LINUX 1
#else
#define LISTHOP_LINUX 0
#endif

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#if LISTHOP_LINUX
#include <sched.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_status.h"
#include "platform/services.h"
#include "text/printable.h"
#include "text/utf8_char.h"

namespace listhop::platform {

const std::string_view kConsoleLineEnd = "\n";
const char kPathSeparator = '/';
const std::size_t kLeastSafeRead = PIPE_BUF;
const std::uint32_t kKeptModeBits = 07777;
const std::uint32_t kOwnerOnlyModeBits = S_ISUID | S_ISGID;

namespace {

constexpr int Fd(Handle handle) { return static_cast<int>(handle); }
constexpr Handle HandleOf(int fd) { return static_cast<Handle>(fd); }

Handle consoleHandle = HandleOf(STDOUT_FILENO);

// Set by the signal handlers, read at the run's checks.
std::atomic<int> stopSignal{0};
std::atomic<bool> leaseBroken{false};
// The list whose lease this process holds, or kNoHandle.
Handle leasedList = kNoHandle;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The stop signals this process caught, to be given their default back.
bool caught[NSIG] = {};

Result Done() { return {}; }

// The outcome of the call just made, which failed with errno.
Result Failed() {
  const int code = errno != 0 ? errno : EIO;
  Fault fault = Fault::kOther;
  switch (code) {
    case ENOENT:
      fault = Fault::kNotFound;
      break;
    case EEXIST:
    case ENOTEMPTY:
      fault = Fault::kExists;
      break;
    case EPERM:
    case EACCES:
      fault = Fault::kNotPermitted;
      break;
    case ENOSYS:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      fault = Fault::kNotSupported;
      break;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
      fault = Fault::kInUse;
      break;
    default:
      break;
  }
  return {fault, code, std::strerror(code)};
}

extern "C" void NoteStopSignal(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
}

extern "C" void NoteLeaseBreak(int) { leaseBroken = true; }

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

std::vector<std::string> CommandLineParameters(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void StartProcess() {
  signal(SIGPIPE, SIG_IGN);
  // Past `ulimit -f` a write fails with EFBIG instead.
  signal(SIGXFSZ, SIG_IGN);
  // The lease break signal: noted, never the default action, which ends
  // the process.
  Catch(SIGIO, NoteLeaseBreak);
}

void Terminate(int exitCode) { std::exit(exitCode); }

const int kBrokenPipeSignal = SIGPIPE;

void EndBySignal(int signalNumber) {
  signal(signalNumber, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signalNumber);
  // A signal whose default action does not end the process.
  std::_Exit(128 + signalNumber);
}

bool IsBrokenPipe(int fileStatusCode) { return fileStatusCode == EPIPE; }

unsigned UsableProcessors() {
#if LISTHOP_LINUX
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 1 ? static_cast<unsigned>(online) : 1;
}

void CatchStopSignals() {
  for (int signal : kStopSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    Catch(signal, NoteStopSignal);
    caught[signal] = true;
  }
}

void RestoreStopSignals() {
  for (int signal : kStopSignals) {
    if (caught[signal]) ::signal(signal, SIG_DFL);
    caught[signal] = false;
  }
}

int StopSignal() { return stopSignal.load(); }

SignalKind KindOfSignal(int signal) {
  switch (signal) {
    case SIGINT:
      return SignalKind::kSigint;
    case SIGTERM:
      return SignalKind::kSigterm;
    case SIGHUP:
      return SignalKind::kSighup;
    case SIGPIPE:
      return SignalKind::kSigpipe;
    default:
      return SignalKind::kOther;
  }
}

const int kCutShortCode = EINTR;

text::Line LookupEnv(std::string_view name) {
  std::string key(name.substr(0, 31));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const char* value = std::getenv(key.c_str());
  return text::Line(value != nullptr ? std::string_view(value) : std::string_view());
}

void ConsoleWrite(std::string_view text) {
  if (FileStatusSet()) return;
  WriteBlock(consoleHandle, text.data(), text.size());
}

void ConsoleUseErrorOutput() { consoleHandle = HandleOf(STDERR_FILENO); }

void WarnOnErrorOutput(std::string_view text) {
  // The text may carry a file name: no byte of it may work on the terminal.
  std::string line = text::Printable(text);
  line += kConsoleLineEnd;
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

Handle StandardInput() { return HandleOf(STDIN_FILENO); }
Handle StandardOutput() { return HandleOf(STDOUT_FILENO); }

long ReadBlock(Handle handle, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = read(Fd(handle), buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    SetFileFailure(errno, FileOp::kRead, handle, std::strerror(errno));
    return -1;
  }
}

long ReadBlockAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = pread(Fd(handle), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    SetFileFailure(errno, FileOp::kRead, handle, std::strerror(errno));
    return -1;
  }
}
const bool kReadAtKeepsPosition = true;

bool WriteBlock(Handle handle, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(Fd(handle), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n == 0 ? ENOSPC : errno;
      SetFileFailure(code, FileOp::kWrite, handle, std::strerror(code));
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void CloseFile(Handle handle) {
  if (handle == kNoHandle) return;
  if (handle == leasedList) leasedList = kNoHandle;
  // Linux releases the descriptor even when close reports an error, so
  // the call is never repeated.
  if (close(Fd(handle)) != 0 && errno != EINTR) SetFileFailure(errno, FileOp::kClose, handle, std::strerror(errno));
}

void StartWriteback([[maybe_unused]] Handle handle, [[maybe_unused]] std::uint64_t offset,
                    [[maybe_unused]] std::uint64_t length) {
#if LISTHOP_LINUX
  sync_file_range(Fd(handle), static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
#endif
}

namespace {

// The current directory as a full path, or empty when it cannot be read.
std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool IsSeparator(char c) { return c == '/'; }

std::size_t RootLength(std::string_view path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool NamesDirectoryByForm(std::string_view path) { return !path.empty() && path.back() == '/'; }

std::string AnchorPath(std::string_view path) {
  if (RootLength(path) > 0) return std::string(path);
  std::string full = CurrentDirectory();
  if (RootLength(full) == 0) return {};
  if (full.back() != '/') full += '/';
  full += path;
  return full;
}

const bool kDotNamesHidden = true;
const bool kListedNamesOpenAsWritten = true;

namespace {

// Where the bytes that begin no UTF-8 character go in a folded name: among
// the surrogates, which no UTF-8 text holds.
constexpr char32_t kLoneByte = 0xDC00;

}  // namespace

bool NameBefore(std::string_view a, std::string_view b) { return a < b; }

std::u32string FoldedName(std::string_view name) {
  std::u32string folded;
  folded.reserve(name.size());
  for (std::size_t i = 0, length = 1; i < name.size(); i += length) {
    char32_t c = text::NextUtf8(name, i, length);
    // A byte of no UTF-8 character stands alone, where no character can.
    if (c == text::kNotUtf8) c = kLoneByte + static_cast<unsigned char>(name[i]);
    folded += c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  }
  return folded;
}

std::string OpenedName(const Directory&, const std::string&) { return {}; }

bool FromCurrentDirectory(std::string_view path) { return RootLength(path) == 0; }

namespace {

#ifdef O_PATH
// A handle that only names a place: no read permission needed, as a walk
// needs none.
constexpr int kPlaceFlags = O_PATH | O_CLOEXEC;
#else
constexpr int kPlaceFlags = O_RDONLY | O_CLOEXEC;
#endif
// As the kernel's bound on the links of one lookup.
constexpr int kMostLinks = 40;

// Whether a link may lead the walk on: its owner is the runner or root, or
// no one else may write the directory that holds it, so that no one else
// can have put it there. This is the kernel's protected_symlinks rule made
// to hold along the whole path and in every directory, not only in sticky
// world-writable ones.
bool MayFollow(const struct stat& link, const struct stat& holder) {
  const uid_t runner = geteuid();
  if (link.st_uid == runner || link.st_uid == 0) return true;
  return (holder.st_uid == runner || holder.st_uid == 0) && (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The text of the link `name` in `at`, read from the very link whose
// status `link` holds: false when it was traded meanwhile.
bool ReadLink(int at, int linkFd, const std::string& name, const struct stat& link, std::string& target) {
  std::vector<char> buffer(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : PATH_MAX) + 1);
#ifdef O_PATH
  (void)at;
  (void)name;
  const ssize_t length = readlinkat(linkFd, "", buffer.data(), buffer.size());
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return false;
#else
  // Without a handle on the link itself: read by name, then made sure that
  // the name still names the link that was looked at.
  (void)linkFd;
  const ssize_t length = readlinkat(at, name.c_str(), buffer.data(), buffer.size());
  struct stat again;
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size() ||
      fstatat(at, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_dev != link.st_dev ||
      again.st_ino != link.st_ino || again.st_uid != link.st_uid) {
    return false;
  }
#endif
  target.assign(buffer.data(), static_cast<std::size_t>(length));
  return true;
}

void PushComponents(std::string_view path, std::vector<std::string>& pending) {
  // `pending` is taken from its back: the components go in backwards.
  std::size_t end = path.size();
  while (end > 0) {
    std::size_t start = path.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    if (end > start) pending.emplace_back(path.substr(start, end - start));
    end = start > 0 ? start - 1 : 0;
  }
}

#if LISTHOP_LINUX && defined(SYS_openat2)
// The whole path in one call where it holds no link at all: the kernel
// refuses every link (ELOOP) and every crossing into /proc's magic.
int OpenWithoutLinks(const std::string& path) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(kPlaceFlags | O_DIRECTORY);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}
#else
int OpenWithoutLinks(const std::string&) {
  errno = ENOSYS;
  return -1;
}
#endif

// Walks `path` to a directory, one component at a time, each opened through
// the handle of the one before it and never through a link; a link is read
// and its text walked in turn where MayFollow allows it. The handle of the
// directory reached (a place only, see kPlaceFlags), or -1 with `dir`'s
// failure, `stop` and `stoppedAt` set.
int WalkToDirectory(const std::string& path, Directory& dir) {
  // Any failure of the one call (a link, no openat2, a missing part) is
  // walked: the walk follows what may be followed, and says where it stops.
  int fd = OpenWithoutLinks(path);
  if (fd >= 0) return fd;
  std::vector<std::string> pending;
  PushComponents(path, pending);
  std::string walked = !path.empty() && path[0] == '/' ? "/" : "";
  fd = open(walked.empty() ? "." : "/", kPlaceFlags | O_DIRECTORY);
  int links = 0;
  auto fail = [&](int code, WalkStop stop, std::uint32_t owner) {
    if (fd >= 0) close(fd);
    dir.missing = code == ENOENT || code == ENOTDIR;
    dir.failure = std::strerror(code);
    dir.stop = stop;
    dir.stoppedAt = walked;
    dir.stoppedOwner = owner;
    return -1;
  };
  if (fd < 0) return fail(errno, WalkStop::kNone, 0);
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    const std::string before = walked;
    const bool atRoot = walked == "/";
    if (!walked.empty() && walked.back() != '/') walked += '/';
    walked += name;
    // A component of the root is opened by its full name, which is the same
    // file: an emulator that maps "/" onto a prefix of its own (qemu-user's
    // -L) maps only the names found there.
    int next =
        atRoot ? open(walked.c_str(), kPlaceFlags | O_NOFOLLOW) : openat(fd, name.c_str(), kPlaceFlags | O_NOFOLLOW);
#ifndef O_PATH
    // A link cannot be opened without O_PATH: looked at by name below.
    if (next < 0 && errno == ELOOP) next = -2;
#endif
    if (next == -1) return fail(errno, WalkStop::kNone, 0);
    struct stat st;
    if (next >= 0 ? fstat(next, &st) != 0 : fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int code = errno;
      if (next >= 0) close(next);
      return fail(code, WalkStop::kNone, 0);
    }
    if (S_ISDIR(st.st_mode)) {
      close(fd);
      fd = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (next >= 0) close(next);
      return fail(ENOTDIR, WalkStop::kNotDirectory, st.st_uid);
    }
    struct stat holder;
    std::string target;
    const bool may = fstat(fd, &holder) == 0 && MayFollow(st, holder);
    const bool read = may && ++links <= kMostLinks && ReadLink(fd, next, name, st, target);
    if (next >= 0) close(next);
    if (!may) return fail(ELOOP, WalkStop::kUntrustedLink, st.st_uid);
    if (!read) return fail(links > kMostLinks ? ELOOP : ENOENT, WalkStop::kNone, 0);
    PushComponents(target, pending);
    if (!target.empty() && target[0] == '/') {
      walked.assign(1, '/');
      const int root = open("/", kPlaceFlags | O_DIRECTORY);
      if (root < 0) return fail(errno, WalkStop::kNone, 0);
      close(fd);
      fd = root;
    } else {
      walked = before;
    }
  }
  return fd;
}

}  // namespace

bool IsDirectory(const std::string& path) {
  Directory probe;
  const int fd = WalkToDirectory(path, probe);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool NameExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool OpenDirectory(const std::string& openPath, Directory& dir) {
  const int place = WalkToDirectory(openPath, dir);
  if (place < 0) return false;
  // The directory reached, opened for reading through its own handle.
  int fd = openat(place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int code = errno;
  close(place);
  if (fd < 0) {
    dir.failure = std::strerror(code);
    return false;
  }
  dir.handle = HandleOf(fd);
  return true;
}

namespace {

std::atomic<bool> lockWaitOver{false};

extern "C" void NoteLockWaitOver(int) { lockWaitOver = true; }

}  // namespace

Result LockDirectory(const Directory& dir, unsigned waitSeconds) {
  if (waitSeconds == 0) {
    if (flock(Fd(dir.handle), LOCK_EX | LOCK_NB) == 0) return Done();
    if (errno == EWOULDBLOCK) return {Fault::kInUse, errno, std::strerror(errno)};
    return Failed();
  }
  // A blocking wait, which an alarm ends when the time is up.
  struct sigaction alarm {
  }, before{};
  alarm.sa_handler = NoteLockWaitOver;
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGALRM, &alarm, &before);
  lockWaitOver = false;
  struct itimerval timer {};
  timer.it_value.tv_sec = static_cast<time_t>(waitSeconds);
  setitimer(ITIMER_REAL, &timer, nullptr);
  int locked;
  while ((locked = flock(Fd(dir.handle), LOCK_EX)) != 0 && errno == EINTR && !lockWaitOver) {
  }
  const int code = errno;
  timer = {};
  setitimer(ITIMER_REAL, &timer, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  if (locked == 0) return Done();
  if (code == EINTR) return {Fault::kInUse, EWOULDBLOCK, std::strerror(EWOULDBLOCK)};
  errno = code;
  return Failed();
}

Result HolderOfLock([[maybe_unused]] const Directory& dir, [[maybe_unused]] LockHolder& holder) {
#if LISTHOP_LINUX
  struct stat st;
  if (fstat(Fd(dir.handle), &st) != 0) return Failed();
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; a waiter's line has "->".
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return Failed();
  char line[512];
  long pid = 0;
  while (pid == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], mode[16], access[16], file[64];
    long owner = 0;
    if (std::strstr(line, "->") != nullptr) continue;
    if (std::sscanf(line, "%*s %15s %15s %15s %ld %63s", kind, mode, access, &owner, file) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && std::strcmp(file, id) == 0) {
      pid = owner;
    }
  }
  std::fclose(locks);
  if (pid <= 0) return {Fault::kNotFound, ESRCH, std::strerror(ESRCH)};
  holder.pid = pid;
  holder.program.clear();
  FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re");
  if (comm != nullptr) {
    char name[64] = "";
    if (std::fgets(name, sizeof name, comm) != nullptr) holder.program = name;
    std::fclose(comm);
    while (!holder.program.empty() && holder.program.back() == '\n') holder.program.pop_back();
  }
  return Done();
#else
  return {Fault::kNotSupported, ENOSYS, std::strerror(ENOSYS)};
#endif
}

void Pause(unsigned milliseconds) {
  struct timespec time = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  nanosleep(&time, nullptr);
}

bool StartSearch(const Directory& dir, DirectorySearch& search) {
  int fd = dup(Fd(dir.handle));
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    search.failure = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  rewinddir(d);
  search.state = d;
  return true;
}

bool FindNext(DirectorySearch& search, std::string& name) {
  if (search.state == nullptr) return false;
  errno = 0;
  struct dirent* entry = readdir(static_cast<DIR*>(search.state));
  if (entry == nullptr) {
    if (errno != 0) search.failure = std::strerror(errno);
    return false;
  }
  name = entry->d_name;
  return true;
}

void EndSearch(DirectorySearch& search) {
  if (search.state != nullptr) closedir(static_cast<DIR*>(search.state));
  search.state = nullptr;
}

namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kLink;
  return FileKind::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.kind = KindOfMode(st.st_mode);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  info.mode = static_cast<std::uint32_t>(st.st_mode);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  info.accessSeconds = st.st_atim.tv_sec;
  info.accessNanoseconds = st.st_atim.tv_nsec;
  info.modifySeconds = st.st_mtim.tv_sec;
  info.modifyNanoseconds = st.st_mtim.tv_nsec;
  return info;
}

}  // namespace

FileKind KindOf(const Directory& dir, const std::string& name) {
  struct stat st;
  if (fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::kNone;
  return KindOfMode(st.st_mode);
}

Result OpenForReading(const Directory& dir, const std::string& name, Handle& handle) {
  // O_NONBLOCK: a FIFO swapped in under the name must not hang the run.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  // The flags that F_SETFL sets, as the open gave them, but O_NONBLOCK.
  int keptFlags = 0;
#if LISTHOP_LINUX
  // A file left as it was keeps its access time too; only its owner (or
  // CAP_FOWNER) may read without setting it.
  fd = openat(Fd(dir.handle), name.c_str(), kFlags | O_NOATIME);
  if (fd >= 0) keptFlags = O_NOATIME;
  if (fd < 0 && errno == EPERM) fd = openat(Fd(dir.handle), name.c_str(), kFlags);
#else
  fd = openat(Fd(dir.handle), name.c_str(), kFlags);
#endif
  if (fd < 0) return Failed();
  fcntl(fd, F_SETFL, keptFlags);
  handle = HandleOf(fd);
  return Done();
}

Result InfoOfHandle(Handle handle, FileInfo& info) {
  struct stat st;
  if (fstat(Fd(handle), &st) != 0) return Failed();
  info = InfoOf(st);
  return Done();
}

Result InfoOfName(const Directory& dir, const std::string& name, FileInfo& info) {
  struct stat st;
  if (fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failed();
  info = InfoOf(st);
  return Done();
}

Result BeginLease([[maybe_unused]] Handle list) {
#if LISTHOP_LINUX
  leaseBroken = false;
  if (fcntl(Fd(list), F_SETSIG, SIGIO) == 0 && fcntl(Fd(list), F_SETLEASE, F_RDLCK) == 0) {
    leasedList = list;
    return Done();
  }
  if (errno == EAGAIN) return {Fault::kInUse, errno, std::strerror(errno)};
  return {Fault::kNotSupported, errno, std::strerror(errno)};
#else
  return {Fault::kNotSupported, ENOSYS, std::strerror(ENOSYS)};
#endif
}

bool LeaseBroken([[maybe_unused]] Handle list) {
#if LISTHOP_LINUX
  return list != kNoHandle && list == leasedList && (leaseBroken || fcntl(Fd(list), F_GETLEASE) != F_RDLCK);
#else
  return false;
#endif
}

Result CreateExclusive(const Directory& dir, const std::string& name, Handle& handle) {
  int fd = openat(Fd(dir.handle), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failed();
  handle = HandleOf(fd);
  return Done();
}

Result RemoveName(const Directory& dir, const std::string& name) {
  if (unlinkat(Fd(dir.handle), name.c_str(), 0) != 0) return Failed();
  return Done();
}

Result RemoveIfSame(const Directory& dir, const std::string& name, const FileInfo& id) {
  FileInfo now;
  Result looked = InfoOfName(dir, name, now);
  if (!looked.ok()) return looked;
  if (!SameFile(now, id)) return {Fault::kOtherFile, 0, {}};
  return RemoveName(dir, name);
}

Result GiveSecondName(const Directory& dir, const std::string& from, const std::string& to) {
  if (linkat(Fd(dir.handle), from.c_str(), Fd(dir.handle), to.c_str(), 0) == 0) return Done();
  Result failed = Failed();
  switch (failed.code) {
    // No hard links here, a file of another user under protected hard
    // links, too many links already, another device.
    case EPERM:
    case EMLINK:
    case EXDEV:
    case ENOSYS:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      failed.fault = Fault::kRefused;
      break;
    default:
      break;
  }
  return failed;
}

namespace {

// A rename that fails with EBUSY meets a mount point or the root of a
// file system, not another program's open file.
Result RenameFailed() {
  Result failed = Failed();
  if (failed.code == EBUSY) failed.fault = Fault::kOther;
  return failed;
}

}  // namespace

Result RenameOver(const Directory& dir, const std::string& from, const std::string& to) {
  if (renameat(Fd(dir.handle), from.c_str(), Fd(dir.handle), to.c_str()) != 0) return RenameFailed();
  return Done();
}

namespace {

// renameat2 with `flags`; kNotSupported where an older kernel or the file
// system (FAT, NFS, FUSE) has no such rename.
Result RenameWith([[maybe_unused]] const Directory& dir, [[maybe_unused]] const std::string& from,
                  [[maybe_unused]] const std::string& to, [[maybe_unused]] unsigned flags) {
#if LISTHOP_LINUX
  if (renameat2(Fd(dir.handle), from.c_str(), Fd(dir.handle), to.c_str(), flags) == 0) return Done();
  Result failed = RenameFailed();
  if (failed.code == EINVAL || failed.code == ENOSYS || failed.code == ENOTSUP || failed.code == EOPNOTSUPP) {
    failed.fault = Fault::kNotSupported;
  }
  return failed;
#else
  return {Fault::kNotSupported, ENOSYS, std::strerror(ENOSYS)};
#endif
}

}  // namespace

Result RenameIfFree(const Directory& dir, const std::string& from, const std::string& to) {
#if LISTHOP_LINUX
  return RenameWith(dir, from, to, RENAME_NOREPLACE);
#else
  return RenameWith(dir, from, to, 0);
#endif
}

Result ExchangeNames(const Directory& dir, const std::string& a, const std::string& b) {
#if LISTHOP_LINUX
  return RenameWith(dir, a, b, RENAME_EXCHANGE);
#else
  return RenameWith(dir, a, b, 0);
#endif
}

namespace {

// Whether the process may remove or rename over any user's file in a
// sticky directory: CAP_FOWNER among its effective capabilities, as the
// kernel tells them.
bool MayOverrideSticky() {
#if LISTHOP_LINUX && defined(SYS_capget)
  struct {
    std::uint32_t version;
    int pid;
  } header = {0x20080522, 0};  // _LINUX_CAPABILITY_VERSION_3
  struct {
    std::uint32_t effective, permitted, inheritable;
  } data[2] = {};
  constexpr std::uint32_t kCapFowner = 1U << 3;
  if (syscall(SYS_capget, &header, data) == 0) return (data[0].effective & kCapFowner) != 0;
#endif
  return geteuid() == 0;
}

}  // namespace

Result ProbeReplace(const Directory& dir, const std::string& name) {
  // In a sticky directory only the owner of a file, the directory's owner,
  // or a process with CAP_FOWNER may rename over it. No call of the kernel
  // answers whether a rename would be let through short of making it, and
  // a rename made to find out would replace the list before anything of
  // the swap is ready: so the kernel's rule is asked here, from what the
  // kernel tells of the two files and of this process. (Across user
  // namespaces the kernel also wants the file's owner mapped into the
  // capability's; a run there that this lets through fails at the rename.)
  struct stat directory, file;
  if (fstat(Fd(dir.handle), &directory) != 0) return Failed();
  if ((directory.st_mode & S_ISVTX) == 0) return Done();
  if (fstatat(Fd(dir.handle), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) return Failed();
  const uid_t runner = geteuid();
  if (runner == directory.st_uid || runner == file.st_uid || MayOverrideSticky()) return Done();
  return {Fault::kNotPermitted, EPERM, std::strerror(EPERM)};
}

Result SetOwner(Handle handle, std::uint32_t owner, std::uint32_t group) {
  if (fchown(Fd(handle), static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) return Failed();
  return Done();
}

Result SetMode(Handle handle, std::uint32_t mode) {
  if (fchmod(Fd(handle), static_cast<mode_t>(mode & 07777)) != 0) return Failed();
  return Done();
}

Result SetStamps(Handle handle, const FileInfo& info) {
  struct timespec times[2];
  times[0].tv_sec = info.accessSeconds;
  times[0].tv_nsec = info.accessNanoseconds;
  times[1].tv_sec = info.modifySeconds;
  times[1].tv_nsec = info.modifyNanoseconds;
  if (futimens(Fd(handle), times) != 0) return Failed();
  return Done();
}

Result SyncFile(Handle handle) {
  if (fsync(Fd(handle)) != 0) return Failed();
  return Done();
}

Result SyncDirectory(const Directory& dir) {
  if (fsync(Fd(dir.handle)) != 0) return Failed();
  return Done();
}

Result CopyRange([[maybe_unused]] Handle from, [[maybe_unused]] std::uint64_t offset, std::uint64_t length,
                 [[maybe_unused]] Handle to, std::uint64_t& copied) {
  copied = 0;
#if LISTHOP_LINUX
  while (copied < length) {
    off64_t at = static_cast<off64_t>(offset + copied);
    ssize_t n = copy_file_range(Fd(from), &at, Fd(to), nullptr, length - copied, 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return {Fault::kOther, EIO, std::strerror(EIO)};
    if (errno == EINTR) continue;
    Result failed = Failed();
    // An older kernel, or two files that the system cannot copy between.
    const int code = failed.code;
    if (copied == 0 && (code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP)) {
      failed.fault = Fault::kNotSupported;
    }
    return failed;
  }
  return Done();
#else
  if (length == 0) return Done();
  return {Fault::kNotSupported, ENOSYS, std::strerror(ENOSYS)};
#endif
}

#if LISTHOP_LINUX
namespace {

AttributeKind KindOfAttribute(const std::string& name) {
  if (name.rfind("system.", 0) == 0) return AttributeKind::kAccessList;
  // The kernel drops a capability on any write; hashes describe the old bytes.
  if (name == "security.capability" || name == "security.ima" || name == "security.evm") {
    return AttributeKind::kTiedToContent;
  }
  return AttributeKind::kOther;
}

}  // namespace
#endif

Result ReadAttributes([[maybe_unused]] Handle handle, std::vector<Attribute>& attributes) {
  attributes.clear();
#if LISTHOP_LINUX
  std::vector<char> names(1024);
  ssize_t length;
  while ((length = flistxattr(Fd(handle), names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 4);
  }
  if (length < 0) return Failed();
  std::vector<char> value(1024);
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    std::string name(names.data() + at);
    ssize_t size;
    while ((size = fgetxattr(Fd(handle), name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE) {
      value.resize(value.size() * 4);
    }
    // Gone since it was listed.
    if (size < 0 && errno == ENODATA) continue;
    if (size < 0) return Failed();
    attributes.push_back({name, std::string(value.data(), static_cast<std::size_t>(size)), KindOfAttribute(name)});
  }
#endif
  return Done();
}

Result WriteAttribute([[maybe_unused]] Handle handle, [[maybe_unused]] const Attribute& attribute) {
#if LISTHOP_LINUX
  if (fsetxattr(Fd(handle), attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0) {
    return Failed();
  }
  return Done();
#else
  return {Fault::kNotSupported, ENOTSUP, std::strerror(ENOTSUP)};
#endif
}

Result RemoveAttribute([[maybe_unused]] Handle handle, [[maybe_unused]] const Attribute& attribute) {
#if LISTHOP_LINUX
  if (fremovexattr(Fd(handle), attribute.name.c_str()) != 0) return Failed();
  return Done();
#else
  return {Fault::kNotSupported, ENOTSUP, std::strerror(ENOTSUP)};
#endif
}

#ifdef LISTHOP_STATIC
// A program linked statically cannot load the C library's name services,
// which must come from the library it was linked with: it reads the local
// database, "name:password:number:...", as the "files" service does.
namespace {
std::string NameInDatabase(const char* path, std::uint32_t id) {
  const std::string number = std::to_string(id);
  std::FILE* database = std::fopen(path, "re");
  if (database == nullptr) return number;
  std::string name = number;
  char* line = nullptr;
  std::size_t size = 0;
  while (getline(&line, &size, database) > 0) {
    const std::string_view entry(line);
    const std::size_t nameEnd = entry.find(':');
    const std::size_t numberAt = nameEnd == std::string_view::npos ? nameEnd : entry.find(':', nameEnd + 1);
    if (numberAt == std::string_view::npos) continue;
    if (entry.substr(numberAt + 1, number.size() + 1) == number + ":") {
      name = entry.substr(0, nameEnd);
      break;
    }
  }
  std::free(line);
  std::fclose(database);
  return name;
}
}  // namespace

std::string UserName(std::uint32_t uid) { return NameInDatabase("/etc/passwd", uid); }
std::string GroupName(std::uint32_t gid) { return NameInDatabase("/etc/group", gid); }
#else
std::string UserName(std::uint32_t uid) {
  struct passwd* entry = getpwuid(static_cast<uid_t>(uid));
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(std::uint32_t gid) {
  struct group* entry = getgrgid(static_cast<gid_t>(gid));
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}
#endif

}  // namespace listhop::platform
