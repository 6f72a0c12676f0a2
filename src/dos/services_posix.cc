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
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/file_status.h"
#include "dos/services.h"
#include "text/printable.h"

namespace listhop::dos {

const std::string_view kConsoleLineEnd = "\n";
const char kPathSeparator = '/';
// A Linux pipe in packet mode discards whatever part of a packet the read buffer cannot take, and
// a packet is at most PIPE_BUF bytes. A read of this size or more loses nothing.
const std::size_t kLeastSafeRead = PIPE_BUF;
// The permission bits with set-user-ID, set-group-ID and sticky; the file type bits of st_mode
// fall outside.
const std::uint32_t kKeptModeBits = 07777;
const std::uint32_t kOwnerOnlyModeBits = S_ISUID | S_ISGID;

namespace {

constexpr int Fd(Handle handle) { return static_cast<int>(handle); }
constexpr Handle HandleOf(int fd) { return static_cast<Handle>(fd); }

// Where ConsoleWrite sends its text: standard output until ConsoleUseErrorOutput turns it to
// standard error for the rest of the run.
Handle consoleHandle = HandleOf(STDOUT_FILENO);

// Set by the signal handlers, read at the run's checks.
std::atomic<int> stopSignal{0};
// Stays set once a break is noted, until the next BeginLease clears it.
std::atomic<bool> leaseBroken{false};
// The list whose lease this process holds, or kNoHandle.
Handle leasedList = kNoHandle;

// Both CatchStopSignals and RestoreStopSignals walk this list; a signal added here also needs a
// case in SignalName to be shown by name.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The stop signals this process caught, to be given their default back.
bool caught[NSIG] = {};

Outcome Done() { return {}; }

// The outcome of the call just made, which failed with errno.
Outcome Failed() {
  // A failure must not carry code 0, so an errno left at 0 is reported as EIO.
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
    // On Linux the two names have one value, and a second case label with the same value would not
    // compile.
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
  // The code goes out beside the fault, so that callers such as GiveSecondName and RenameWith can
  // sort the same error more finely.
  return {fault, code, std::strerror(code)};
}

// A stop requested by a signal fails the read or write of a list file, so
// that the pass ends at once.
bool StopRequested(Handle handle) {
  // Standard input and output are exempt: with a stop noted, reads and writes on them go on, while
  // any other handle fails before its system call.
  if (stopSignal.load() == 0 || Fd(handle) == STDIN_FILENO || Fd(handle) == STDOUT_FILENO) return false;
  SetFileFailure(EINTR, FileOp::kStopped, handle);
  return true;
}

// Keeps the first signal only: the exchange succeeds just while the value is 0, so a SIGTERM after
// a SIGINT leaves SIGINT recorded. A handler may interrupt any code, so it does nothing but this
// atomic store.
extern "C" void NoteStopSignal(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
}

extern "C" void NoteLeaseBreak(int) { leaseBroken = true; }

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted calls that can be restarted go on by themselves; the signal takes effect at the
  // next check of its flag. LockDirectory leaves this flag out on purpose, because its alarm has
  // to interrupt the wait.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

std::vector<std::string> CommandLineParameters(int argc, char** argv) {
  // Skips the program name. With argc 0 there is none, and starting at argv + 1 would put the
  // start of the range behind its end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void StartProcess() {
  // With the signal ignored, a write to a pipe without a reader fails with EPIPE, which WriteBlock
  // records and IsBrokenPipe recognizes.
  signal(SIGPIPE, SIG_IGN);
  // Past `ulimit -f` a write fails with EFBIG instead.
  signal(SIGXFSZ, SIG_IGN);
  // The lease break signal: noted, never the default action, which ends
  // the process.
  Catch(SIGIO, NoteLeaseBreak);
}

void Terminate(int exitCode) { std::exit(exitCode); }

const int kBrokenPipeSignal = SIGPIPE;

// Ends the process by the signal itself rather than by an exit code, so that the parent sees in
// the wait status what stopped it. The default action must be back first: SIGPIPE is ignored and
// the stop signals may have a handler.
void EndBySignal(int signalNumber) {
  signal(signalNumber, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  // A blocked signal would only stay pending after raise, and the process would run on to the exit
  // below.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signalNumber);
  // A signal whose default action does not end the process.
  std::_Exit(128 + signalNumber);
}

bool IsBrokenPipe(int fileStatusCode) { return fileStatusCode == EPIPE; }

unsigned UsableProcessors() {
#if LISTHOP_LINUX
  cpu_set_t set;
  // The affinity mask counts the processors this process may run on, which can be fewer than are
  // online. If the call fails, the online count below serves instead.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell; that too becomes 1.
  return online > 1 ? static_cast<unsigned>(online) : 1;
}

void CatchStopSignals() {
  for (int signal : kStopSignals) {
    struct sigaction current {};
    // A signal already ignored at the start, as nohup does with SIGHUP, stays ignored. It is not
    // marked in `caught` either, so RestoreStopSignals leaves it alone.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    Catch(signal, NoteStopSignal);
    caught[signal] = true;
  }
}

void RestoreStopSignals() {
  for (int signal : kStopSignals) {
    // The loop variable hides the function of the same name, hence the "::". From here on the
    // signal ends the process at once; a stop noted earlier remains in StopSignal.
    if (caught[signal]) ::signal(signal, SIG_DFL);
    caught[signal] = false;
  }
}

int StopSignal() { return stopSignal.load(); }

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return "signal " + std::to_string(signal);
  }
}

// Looks up the first 31 characters of the name in upper case: "path" finds PATH, and a variable
// with lower-case letters in its own name is not found. An unset variable and an empty one both
// give an empty text.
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
  // The result needs no look: WriteBlock records its own failure, and the check above then holds
  // back later console text.
  WriteBlock(consoleHandle, text.data(), text.size());
}

void ConsoleUseErrorOutput() { consoleHandle = HandleOf(STDERR_FILENO); }

void WarnOnErrorOutput(std::string_view text) {
  // The text may carry a file name: no byte of it may work on the terminal.
  std::string line = text::Printable(text);
  // Added after Printable, so that the line end reaches the terminal as it is.
  line += kConsoleLineEnd;
  // Written directly and not through WriteBlock, so a pending stop does not hold the warning back
  // and a failure here is not recorded as a file failure.
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

Handle StandardInput() { return HandleOf(STDIN_FILENO); }
Handle StandardOutput() { return HandleOf(STDOUT_FILENO); }

// Gives the number of bytes read, which may be fewer than asked for, 0 at the end of the input, or
// -1 with the failure recorded. The stop and the lease are checked once, before the read.
long ReadBlock(Handle handle, char* buffer, std::size_t size) {
  if (StopRequested(handle)) return -1;
  // Another program is opening the list to change it, so what would be read from here on can no
  // longer be relied on.
  if (handle == leasedList && leaseBroken) {
    SetFileFailure(EBUSY, FileOp::kLeaseBroken, handle);
    return -1;
  }
  for (;;) {
    ssize_t n = read(Fd(handle), buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    SetFileFailure(errno, FileOp::kRead, handle, std::strerror(errno));
    return -1;
  }
}

// Writes the whole block or fails: after a short write of 1000 bytes out of 4096 the loop goes on
// with the remaining 3096. An empty block succeeds without a system call.
bool WriteBlock(Handle handle, const char* data, std::size_t size) {
  if (StopRequested(handle)) return false;
  while (size > 0) {
    ssize_t n = write(Fd(handle), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so the lack of progress is reported as a full disk;
      // retrying could loop for ever.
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
  // Forgotten before the close, since the system may give the same descriptor number to the next
  // file opened, which ReadBlock would then take for the leased list. Closing also gives up the
  // lease itself.
  if (handle == leasedList) leasedList = kNoHandle;
  // Linux releases the descriptor even when close reports an error, so
  // the call is never repeated.
  if (close(Fd(handle)) != 0 && errno != EINTR) SetFileFailure(errno, FileOp::kClose, handle, std::strerror(errno));
}

void StartWriteback([[maybe_unused]] Handle handle, [[maybe_unused]] std::uint64_t offset,
                    [[maybe_unused]] std::uint64_t length) {
#if LISTHOP_LINUX
  // Only starts the writing of the dirty pages and does not wait for it. It is a hint whose result
  // is ignored; SyncFile is what makes the data durable.
  sync_file_range(Fd(handle), static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
#endif
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  // stat follows a link, so a link to a directory counts as one here, whereas KindOf reports it as
  // a link.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
    // ERANGE alone means the buffer is too small, and it doubles: 256, 512, 1024. Any other error,
    // such as a current directory that was removed, gives the empty result.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool IsSeparator(char c) { return c == '/'; }

std::size_t RootLength(std::string_view path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool NamesDirectoryByForm(std::string_view path) { return !path.empty() && path.back() == '/'; }

// Makes a relative path full: "a/b" in "/srv" gives "/srv/a/b", and in "/" gives "/a/b" with no
// doubled slash. "." and ".." are kept as written. An empty result means that the current
// directory is not known.
std::string AnchorPath(std::string_view path) {
  if (RootLength(path) > 0) return std::string(path);
  std::string full = CurrentDirectory();
  // Besides the empty result this turns away a path without a leading "/", such as the
  // "(unreachable)" form Linux can give for a directory outside the process's root.
  if (RootLength(full) == 0) return {};
  if (full.back() != '/') full += '/';
  full += path;
  return full;
}

const bool kDotNamesHidden = true;

bool NameBefore(std::string_view a, std::string_view b) { return a < b; }

// Raises ASCII letters only and gives one element for each byte, so the bytes of a UTF-8 character
// stay separate and unchanged. The unsigned cast keeps a byte such as 0xE9 at 233 instead of a
// negative number widened to a huge one.
std::u32string FoldedName(std::string_view name) {
  std::u32string folded(name.size(), U'\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    folded[i] = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  }
  return folded;
}

std::string OpenedName(const Directory&, const std::string&) { return {}; }

bool FromCurrentDirectory(std::string_view path) { return RootLength(path) == 0; }

// The handle stays open in `dir`, and the later calls resolve names against it. They therefore
// keep to this directory even if its path is renamed or replaced meanwhile.
bool OpenDirectory(const std::string& openPath, Directory& dir) {
  int fd = openat(AT_FDCWD, openPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    dir.missing = errno == ENOENT;
    dir.notDirectory = errno == ENOTDIR;
    dir.failure = std::strerror(errno);
    return false;
  }
  dir.handle = HandleOf(fd);
  return true;
}

namespace {

std::atomic<bool> lockWaitOver{false};

extern "C" void NoteLockWaitOver(int) { lockWaitOver = true; }

}  // namespace

Outcome LockDirectory(const Directory& dir, unsigned waitSeconds) {
  if (waitSeconds == 0) {
    // The lock belongs to the open directory handle and goes when that is closed, at the latest
    // when the process ends.
    if (flock(Fd(dir.handle), LOCK_EX | LOCK_NB) == 0) return Done();
    if (errno == EWOULDBLOCK) return {Fault::kInUse, errno, std::strerror(errno)};
    return Failed();
  }
  // A blocking wait, which an alarm ends when the time is up.
  struct sigaction alarm {
  }, before{};
  alarm.sa_handler = NoteLockWaitOver;
  // sa_flags stays 0, without SA_RESTART: the alarm makes flock return EINTR, where a restarted
  // call would wait on past the time limit.
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGALRM, &alarm, &before);
  // Cleared before the timer starts, so that neither an earlier wait's flag ends this one nor this
  // one's alarm is wiped out.
  lockWaitOver = false;
  struct itimerval timer {};
  timer.it_value.tv_sec = static_cast<time_t>(waitSeconds);
  setitimer(ITIMER_REAL, &timer, nullptr);
  int locked;
  // An EINTR from some other signal resumes the wait; only the alarm's flag ends it.
  while ((locked = flock(Fd(dir.handle), LOCK_EX)) != 0 && errno == EINTR && !lockWaitOver) {
  }
  // Saved here because the clean-up calls below may change errno.
  const int code = errno;
  timer = {};
  // A zero time disarms the timer. This comes before the old action returns, as a late SIGALRM
  // under the default action would end the process.
  setitimer(ITIMER_REAL, &timer, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  if (locked == 0) return Done();
  // Time ran out: reported just as when the lock is found taken without waiting.
  if (code == EINTR) return {Fault::kInUse, EWOULDBLOCK, std::strerror(EWOULDBLOCK)};
  errno = code;
  return Failed();
}

Outcome HolderOfLock([[maybe_unused]] const Directory& dir, [[maybe_unused]] LockHolder& holder) {
#if LISTHOP_LINUX
  struct stat st;
  if (fstat(Fd(dir.handle), &st) != 0) return Failed();
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; a waiter's line has "->".
  char id[64];
  // Builds the key as /proc/locks writes it: device major and minor in two-digit hex, then the
  // inode in decimal, such as "fe:00:5678".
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
    // "%*s" skips the line's number and is not counted, so a full match is 5. The widths leave
    // room in each buffer for the closing null.
    if (std::sscanf(line, "%*s %15s %15s %15s %ld %63s", kind, mode, access, &owner, file) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && std::strcmp(file, id) == 0) {
      pid = owner;
    }
  }
  std::fclose(locks);
  if (pid <= 0) return {Fault::kNotFound, ESRCH, std::strerror(ESRCH)};
  holder.pid = pid;
  // The name is an extra: if the process has ended or its comm file cannot be read, it stays empty
  // and the pid is still reported.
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
  // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  struct timespec time = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  nanosleep(&time, nullptr);
}

bool StartSearch(const Directory& dir, DirectorySearch& search) {
  // closedir closes the descriptor it was given, so the search takes a copy and the directory's
  // own handle stays open.
  int fd = dup(Fd(dir.handle));
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    search.failure = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // The copy shares its read position with the original; without the rewind a second search would
  // begin where the last one ended.
  rewinddir(d);
  search.state = d;
  return true;
}

bool FindNext(DirectorySearch& search, std::string& name) {
  if (search.state == nullptr) return false;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // must be 0 beforehand.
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
  // The whole st_mode, file type included; kKeptModeBits selects the part that can be set.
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

bool IsOrdinaryFile(const Directory& dir, const std::string& name) { return KindOf(dir, name) == FileKind::kRegular; }

FileKind KindOf(const Directory& dir, const std::string& name) {
  struct stat st;
  // Any failure gives kNone, a missing permission as well as a missing name.
  if (fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::kNone;
  return KindOfMode(st.st_mode);
}

// O_NOFOLLOW refuses a link as the last part of the name, but a directory or a FIFO does open;
// InfoOfHandle tells what was really opened.
Outcome OpenForReading(const Directory& dir, const std::string& name, Handle& handle) {
  // O_NONBLOCK: a FIFO swapped in under the name must not hang the run.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
#if LISTHOP_LINUX
  // A file left as it was keeps its access time too; only its owner (or
  // CAP_FOWNER) may read without setting it.
  fd = openat(Fd(dir.handle), name.c_str(), kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = openat(Fd(dir.handle), name.c_str(), kFlags);
#else
  fd = openat(Fd(dir.handle), name.c_str(), kFlags);
#endif
  if (fd < 0) return Failed();
  // Needed only for the open itself; the reads that follow should block as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle = HandleOf(fd);
  return Done();
}

Outcome InfoOfHandle(Handle handle, FileInfo& info) {
  struct stat st;
  if (fstat(Fd(handle), &st) != 0) return Failed();
  info = InfoOf(st);
  return Done();
}

Outcome InfoOfName(const Directory& dir, const std::string& name, FileInfo& info) {
  struct stat st;
  if (fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failed();
  info = InfoOf(st);
  return Done();
}

Outcome BeginLease([[maybe_unused]] Handle list) {
#if LISTHOP_LINUX
  // Cleared before the lease is taken: a break may come right after it, and clearing later would
  // lose that notice.
  leaseBroken = false;
  if (fcntl(Fd(list), F_SETSIG, SIGIO) == 0 && fcntl(Fd(list), F_SETLEASE, F_RDLCK) == 0) {
    leasedList = list;
    return Done();
  }
  // Some program already has the list open for writing. Other failures count as leases not being
  // available for this file.
  if (errno == EAGAIN) return {Fault::kInUse, errno, std::strerror(errno)};
  return {Fault::kNotSupported, errno, std::strerror(errno)};
#else
  return {Fault::kNotSupported, ENOSYS, std::strerror(ENOSYS)};
#endif
}

bool LeaseBroken([[maybe_unused]] Handle list) {
#if LISTHOP_LINUX
  // The kernel is asked as well as the flag, for a break whose signal has not been noted. False is
  // also the answer for a list that has no lease, so it does not prove that nobody is writing.
  return list != kNoHandle && list == leasedList && (leaseBroken || fcntl(Fd(list), F_GETLEASE) != F_RDLCK);
#else
  return false;
#endif
}

Outcome CreateExclusive(const Directory& dir, const std::string& name, Handle& handle) {
  // O_EXCL fails with EEXIST if anything stands under the name, even a dangling link. Mode 0600
  // keeps other users out until SetOwner and SetMode give the file its final access.
  int fd = openat(Fd(dir.handle), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failed();
  handle = HandleOf(fd);
  return Done();
}

Outcome RemoveName(const Directory& dir, const std::string& name) {
  if (unlinkat(Fd(dir.handle), name.c_str(), 0) != 0) return Failed();
  return Done();
}

Outcome RemoveIfSame(const Directory& dir, const std::string& name, const FileInfo& id) {
  FileInfo now;
  Outcome looked = InfoOfName(dir, name, now);
  if (!looked.ok()) return looked;
  // No system call failed here, hence code 0 and no message; callers go by the fault.
  if (!SameFile(now, id)) return {Fault::kOtherFile, 0, {}};
  return RemoveName(dir, name);
}

Outcome GiveSecondName(const Directory& dir, const std::string& from, const std::string& to) {
  if (linkat(Fd(dir.handle), from.c_str(), Fd(dir.handle), to.c_str(), 0) == 0) return Done();
  // Failed sorts EPERM as not permitted and EXDEV as other. The cases below bring them together as
  // kRefused, while EACCES and EEXIST keep their own faults.
  Outcome failed = Failed();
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
Outcome RenameFailed() {
  Outcome failed = Failed();
  if (failed.code == EBUSY) failed.fault = Fault::kOther;
  return failed;
}

}  // namespace

Outcome RenameOver(const Directory& dir, const std::string& from, const std::string& to) {
  // The target name refers to the old file or the new one at every moment, never to nothing.
  if (renameat(Fd(dir.handle), from.c_str(), Fd(dir.handle), to.c_str()) != 0) return RenameFailed();
  return Done();
}

namespace {

// renameat2 with `flags`; kNotSupported where an older kernel or the file
// system (FAT, NFS, FUSE) has no such rename.
Outcome RenameWith([[maybe_unused]] const Directory& dir, [[maybe_unused]] const std::string& from,
                   [[maybe_unused]] const std::string& to, [[maybe_unused]] unsigned flags) {
#if LISTHOP_LINUX
  if (renameat2(Fd(dir.handle), from.c_str(), Fd(dir.handle), to.c_str(), flags) == 0) return Done();
  Outcome failed = RenameFailed();
  if (failed.code == EINVAL || failed.code == ENOSYS || failed.code == ENOTSUP || failed.code == EOPNOTSUPP) {
    failed.fault = Fault::kNotSupported;
  }
  return failed;
#else
  return {Fault::kNotSupported, ENOSYS, std::strerror(ENOSYS)};
#endif
}

}  // namespace

Outcome RenameIfFree(const Directory& dir, const std::string& from, const std::string& to) {
#if LISTHOP_LINUX
  // The check for an existing target and the rename are one step in the kernel, so a file that
  // appears just before is not overwritten; the result is then kExists.
  return RenameWith(dir, from, to, RENAME_NOREPLACE);
#else
  // The 0 does not make this a plain overwriting rename: off Linux RenameWith renames nothing and
  // gives kNotSupported.
  return RenameWith(dir, from, to, 0);
#endif
}

Outcome ExchangeNames(const Directory& dir, const std::string& a, const std::string& b) {
#if LISTHOP_LINUX
  // Both names must exist; they trade files in one step, and neither is missing at any time.
  return RenameWith(dir, a, b, RENAME_EXCHANGE);
#else
  return RenameWith(dir, a, b, 0);
#endif
}

namespace {

// Whether the process may remove or rename over any user's file in a
// sticky directory: root's CAP_FOWNER.
bool MayOverrideSticky() {
#if LISTHOP_LINUX
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status != nullptr) {
    char line[256];
    unsigned long long effective = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
    }
    std::fclose(status);
    constexpr unsigned long long kCapFowner = 1ULL << 3;
    // When the line was found it decides, even for root: a user 0 whose capability set is all zero
    // may not override. The user id counts only if the line could not be read.
    if (found) return (effective & kCapFowner) != 0;
  }
#endif
  return geteuid() == 0;
}

}  // namespace

// Tells beforehand whether the sticky bit would forbid the rename, and changes nothing. Without
// that bit it succeeds at once, whatever the directory's other permissions say.
Outcome ProbeReplace(const Directory& dir, const std::string& name) {
  // In a sticky directory only the owner of a file, the directory's owner,
  // or a process with CAP_FOWNER may rename over it.
  struct stat directory, file;
  if (fstat(Fd(dir.handle), &directory) != 0) return Failed();
  if ((directory.st_mode & S_ISVTX) == 0) return Done();
  if (fstatat(Fd(dir.handle), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) return Failed();
  const uid_t runner = geteuid();
  if (runner == directory.st_uid || runner == file.st_uid || MayOverrideSticky()) return Done();
  return {Fault::kNotPermitted, EPERM, std::strerror(EPERM)};
}

Outcome SetOwner(Handle handle, std::uint32_t owner, std::uint32_t group) {
  // A change of owner can clear the set-user-ID and set-group-ID bits, so SetMode has to come
  // after this call for them to last.
  if (fchown(Fd(handle), static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) return Failed();
  return Done();
}

Outcome SetMode(Handle handle, std::uint32_t mode) {
  // FileInfo's mode still has the file type in it: 0100644 & 07777 leaves 0644. Unlike at
  // creation, the umask takes nothing away.
  if (fchmod(Fd(handle), static_cast<mode_t>(mode & 07777)) != 0) return Failed();
  return Done();
}

// Belongs after the last write to the file, since any later write sets the modification time anew.
Outcome SetStamps(Handle handle, const FileInfo& info) {
  struct timespec times[2];
  times[0].tv_sec = info.accessSeconds;
  times[0].tv_nsec = info.accessNanoseconds;
  times[1].tv_sec = info.modifySeconds;
  times[1].tv_nsec = info.modifyNanoseconds;
  if (futimens(Fd(handle), times) != 0) return Failed();
  return Done();
}

Outcome SyncFile(Handle handle) {
  if (fsync(Fd(handle)) != 0) return Failed();
  return Done();
}

Outcome SyncDirectory(const Directory& dir) {
  // Makes the names themselves durable: syncing a file does not ensure that its directory entry,
  // or a rename, has reached the disk.
  if (fsync(Fd(dir.handle)) != 0) return Failed();
  return Done();
}

// Reads at an explicit offset, so the position of `from` does not move, while `to` is written at
// its own position, which advances. `copied` is right on failure too and tells how much the target
// already received.
Outcome CopyRange([[maybe_unused]] Handle from, [[maybe_unused]] std::uint64_t offset, std::uint64_t length,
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
    // The source ended before `length` bytes were copied, so it is shorter than the caller took it
    // to be.
    if (n == 0) return {Fault::kOther, EIO, std::strerror(EIO)};
    if (errno == EINTR) continue;
    Outcome failed = Failed();
    // An older kernel, or two files that the system cannot copy between.
    const int code = failed.code;
    // Reported as not supported only while nothing was copied, so that a caller can do the whole
    // range another way. After a partial copy the same codes are real failures.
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

Outcome ReadAttributes([[maybe_unused]] Handle handle, std::vector<Attribute>& attributes) {
  attributes.clear();
#if LISTHOP_LINUX
  std::vector<char> names(1024);
  ssize_t length;
  // The size needed is not known beforehand: the buffer grows from 1024 to 4096, 16384 and so on
  // until the list fits.
  while ((length = flistxattr(Fd(handle), names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 4);
  }
  if (length < 0) return Failed();
  std::vector<char> value(1024);
  // The names lie one after another, each closed by a null. For "user.a" and "user.bc" `at` goes
  // 0, 7, 15, and 15 is the length, which ends the loop.
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    std::string name(names.data() + at);
    ssize_t size;
    while ((size = fgetxattr(Fd(handle), name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE) {
      value.resize(value.size() * 4);
    }
    // Gone since it was listed.
    if (size < 0 && errno == ENODATA) continue;
    if (size < 0) return Failed();
    // Built from the size and not as a C string, because a value may hold null bytes.
    attributes.push_back({name, std::string(value.data(), static_cast<std::size_t>(size)), KindOfAttribute(name)});
  }
#endif
  return Done();
}

Outcome WriteAttribute([[maybe_unused]] Handle handle, [[maybe_unused]] const Attribute& attribute) {
#if LISTHOP_LINUX
  // Flags 0 creates the attribute or replaces the one already there.
  if (fsetxattr(Fd(handle), attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0) {
    return Failed();
  }
  return Done();
#else
  return {Fault::kNotSupported, ENOTSUP, std::strerror(ENOTSUP)};
#endif
}

Outcome RemoveAttribute([[maybe_unused]] Handle handle, [[maybe_unused]] const Attribute& attribute) {
#if LISTHOP_LINUX
  if (fremovexattr(Fd(handle), attribute.name.c_str()) != 0) return Failed();
  return Done();
#else
  return {Fault::kNotSupported, ENOTSUP, std::strerror(ENOTSUP)};
#endif
}

std::string UserName(std::uint32_t uid) {
  struct passwd* entry = getpwuid(static_cast<uid_t>(uid));
  // The entry lives in static storage that the next lookup may overwrite, so the name is copied
  // into the result. An id without an entry is shown as its number.
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(std::uint32_t gid) {
  struct group* entry = getgrgid(static_cast<gid_t>(gid));
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

}  // namespace listhop::dos
