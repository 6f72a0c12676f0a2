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
#include <unistd.h>
#if LISTHOP_LINUX
#include <sched.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dos/file_status.h"
#include "dos/services.h"
#include "text/printable.h"

namespace listhop::dos {

const std::string_view kConsoleLineEnd = "\n";
const char kPathSeparator = '/';
const std::size_t kLeastSafeRead = PIPE_BUF;

namespace {

constexpr int Fd(Handle handle) { return static_cast<int>(handle); }
constexpr Handle HandleOf(int fd) { return static_cast<Handle>(fd); }

Handle consoleHandle = HandleOf(STDOUT_FILENO);

// Set by the signal handlers, read at the run's checks.
std::atomic<int> stopSignal{0};
std::atomic<bool> leaseBroken{false};
// The list whose lease this process holds, or kNoHandle.
Handle leasedList = kNoHandle;

// The full names of the open list and work file, for messages. Changed
// only between passes, read by the pass's threads.
std::map<Handle, std::string> handleNames;

// Records the failure of the call just made, with a line for the user.
void Fail(std::string_view what) {
  int code = errno != 0 ? errno : EIO;
  SetFileStatus(code, "listhop: " + std::string(what) + ": " + std::strerror(code));
}

std::string HandleName(Handle handle) {
  if (Fd(handle) == STDIN_FILENO) return "standard input";
  if (Fd(handle) == STDOUT_FILENO) return "standard output";
  if (Fd(handle) == STDERR_FILENO) return "standard error";
  auto found = handleNames.find(handle);
  return found != handleNames.end() ? found->second : "file " + std::to_string(Fd(handle));
}

void SetInUse(const std::string& path) {
  SetFileStatus(EBUSY, "listhop: " + path +
                           " is in use: another program opened it for writing; it is left as it is, run listhop "
                           "again later");
}

// A stop requested by a signal fails the read or write of a list file, so
// that the pass ends at once.
bool StopRequested(Handle handle) {
  int signal = stopSignal.load();
  if (signal == 0 || Fd(handle) == STDIN_FILENO || Fd(handle) == STDOUT_FILENO) return false;
  SetFileStatus(EINTR, "listhop: stopped by " + SignalName(signal));
  return true;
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
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) Catch(signal, NoteStopSignal);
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
  if (StopRequested(handle)) return -1;
  if (handle == leasedList && leaseBroken) {
    SetInUse(HandleName(handle));
    return -1;
  }
  for (;;) {
    ssize_t n = read(Fd(handle), buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    Fail("cannot read " + HandleName(handle));
    return -1;
  }
}

bool WriteBlock(Handle handle, const char* data, std::size_t size) {
  if (StopRequested(handle)) return false;
  while (size > 0) {
    ssize_t n = write(Fd(handle), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      Fail("cannot write " + HandleName(handle));
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void FailOutOfMemory(std::string_view when) { SetFileStatus(ENOMEM, "listhop: out of memory " + std::string(when)); }

void CloseFile(Handle handle) {
  if (handle == kNoHandle) return;
  if (handle == leasedList) leasedList = kNoHandle;
  std::string name = HandleName(handle);
  handleNames.erase(handle);
  // Linux releases the descriptor even when close reports an error, so
  // the call is never repeated.
  if (close(Fd(handle)) != 0 && errno != EINTR) Fail("cannot close " + name);
}

void StartWriteback([[maybe_unused]] Handle handle, [[maybe_unused]] std::uint64_t offset,
                    [[maybe_unused]] std::uint64_t length) {
#if LISTHOP_LINUX
  sync_file_range(Fd(handle), static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
#endif
}

bool IsDirectory(const std::string& path) {
  struct stat st;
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

bool NameBefore(std::string_view a, std::string_view b) { return a < b; }

std::u32string FoldedName(std::string_view name) {
  std::u32string folded(name.size(), U'\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    folded[i] = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  }
  return folded;
}

std::string OpenedName(const Directory&, const std::string&) { return {}; }

bool OpenDirectory(const std::string& path, Directory& dir) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    dir.path = path;
    dir.missing = errno == ENOENT || errno == ENOTDIR;
    dir.failure = std::strerror(errno);
    return false;
  }
  dir.locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!dir.locked && errno == EWOULDBLOCK) {
    WarnOnErrorOutput("listhop: another run is rewriting lists in " + path + "; waiting for it to end");
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    dir.locked = rc == 0;
  } else if (!dir.locked) {
    // Without the lock no work file is taken for stale, so a run at the
    // same time can stop this one but never mix the lists.
    WarnOnErrorOutput("listhop: cannot lock the directory " + path + ": " + std::strerror(errno) +
                      "; going on without the lock");
  }
  dir.handle = HandleOf(fd);
  dir.path = path;
  return true;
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

bool IsOrdinaryFile(const Directory& dir, const std::string& name) {
  struct stat st;
  return fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

FileKind KindOf(const Directory& dir, const std::string& name) {
  struct stat st;
  if (fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::kNone;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  if (S_ISLNK(st.st_mode)) return FileKind::kLink;
  return FileKind::kOther;
}

namespace {

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mode = static_cast<std::uint32_t>(st.st_mode);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  info.accessSeconds = st.st_atim.tv_sec;
  info.accessNanoseconds = st.st_atim.tv_nsec;
  info.modifySeconds = st.st_mtim.tv_sec;
  info.modifyNanoseconds = st.st_mtim.tv_nsec;
  return info;
}

bool SameFile(const struct stat& st, const FileInfo& info) {
  return static_cast<std::uint64_t>(st.st_dev) == info.device && static_cast<std::uint64_t>(st.st_ino) == info.inode;
}

// Takes a read lease on a list just opened: false when another program has
// it open for writing. Where no lease can be had (a file system without
// them, a list of another user without CAP_LEASE) the list is not leased.
bool Lease([[maybe_unused]] int fd) {
#if LISTHOP_LINUX
  leaseBroken = false;
  if (fcntl(fd, F_SETSIG, SIGIO) == 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    leasedList = HandleOf(fd);
  } else if (errno == EAGAIN) {
    return false;
  }
#endif
  return true;
}

// Whether the file system keeps no owners or modes at all, so that every
// file gets what it gives all files.
bool KeepsNoSuchThing(int code) { return code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP; }

std::string UserName(std::uint32_t uid) {
  struct passwd* entry = getpwuid(static_cast<uid_t>(uid));
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(std::uint32_t gid) {
  struct group* entry = getgrgid(static_cast<gid_t>(gid));
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// Gives the work file the list's owner and group, as far as permitted. True
// when the file system keeps no owners, or they were kept.
bool GiveOwner(Handle work, const FileInfo& info, const std::string& listPath) {
  if (fchown(Fd(work), info.owner, info.group) == 0) return true;
  if (KeepsNoSuchThing(errno)) return true;
  if (errno != EPERM) {
    Fail("cannot give the work file the owner of " + listPath);
    return false;
  }
  // A plain user keeps its own user, and may give a group it belongs to.
  if (fchown(Fd(work), static_cast<uid_t>(-1), info.group) != 0 && errno != EPERM && !KeepsNoSuchThing(errno)) {
    Fail("cannot give the work file the group of " + listPath);
  }
  return false;
}

#if LISTHOP_LINUX
// Access lists live among the attributes; they are never dropped.
bool IsAccessList(const std::string& name) { return name.rfind("system.", 0) == 0; }
#endif

// Copies the list's extended attributes, its access list among them.
void CopyAttributes([[maybe_unused]] Handle work, [[maybe_unused]] Handle list,
                    [[maybe_unused]] const std::string& listPath) {
#if LISTHOP_LINUX
  std::vector<char> names(1024);
  ssize_t length;
  while ((length = flistxattr(Fd(list), names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 4);
  }
  if (length < 0) {
    if (!KeepsNoSuchThing(errno)) Fail("cannot read the extended attributes of " + listPath);
    return;
  }
  std::vector<char> value(1024);
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    std::string name(names.data() + at);
    ssize_t size;
    while ((size = fgetxattr(Fd(list), name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE) {
      value.resize(value.size() * 4);
    }
    if (size >= 0 && fsetxattr(Fd(work), name.c_str(), value.data(), static_cast<std::size_t>(size), 0) == 0) continue;
    if (IsAccessList(name)) {
      Fail("cannot give the work file the access list (" + name + ") of " + listPath + ", so the list is not replaced");
      return;
    }
    WarnOnErrorOutput("listhop: " + listPath + ": the attribute " + name + " could not be kept (" +
                      std::strerror(errno) + "); it is dropped");
  }
#endif
}

}  // namespace

Handle OpenList(const Directory& dir, const std::string& name, FileInfo& info) {
  const std::string path = dir.path + name;
  // O_NONBLOCK: a FIFO swapped in under the name must not hang the run.
  int fd = openat(Fd(dir.handle), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail("cannot open " + path);
    return kNoHandle;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Fail("cannot read the status of " + path);
    close(fd);
    return kNoHandle;
  }
  if (!S_ISREG(st.st_mode)) {
    SetFileStatus(EINVAL, "listhop: " + path + " is no longer a regular file; it is left alone");
    close(fd);
    return kNoHandle;
  }
  if (!Lease(fd)) {
    SetInUse(path);
    close(fd);
    return kNoHandle;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  info = InfoOf(st);
  handleNames[HandleOf(fd)] = path;
  return HandleOf(fd);
}

bool ListInUse(Handle list, const Directory& dir, const std::string& name) {
#if LISTHOP_LINUX
  if (list != kNoHandle && list == leasedList && (leaseBroken || fcntl(Fd(list), F_GETLEASE) != F_RDLCK)) {
    SetInUse(dir.path + name);
    return true;
  }
#endif
  (void)list, (void)dir, (void)name;
  return false;
}

Handle CreateWorkFile(const Directory& dir, const std::string& name, FileInfo& created) {
  const std::string path = dir.path + name;
  // In a locked directory a work file under the name is stale, and it, or a
  // link planted there, is removed rather than written through. Without the
  // lock it may be another run's, and stays. The exclusive create refuses
  // anything that stands under the name.
  if (dir.locked && unlinkat(Fd(dir.handle), name.c_str(), 0) != 0 && errno != ENOENT) {
    Fail("cannot remove the old work file " + path);
    return kNoHandle;
  }
  int fd = openat(Fd(dir.handle), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST && !dir.locked) {
    SetFileStatus(EEXIST, "listhop: the work file " + path +
                              " is in the way: another run may be rewriting lists here without a lock, or a "
                              "stopped run left it. Remove it once no run is going, then run again");
    return kNoHandle;
  }
  if (fd < 0) {
    Fail("cannot create the work file " + path);
    return kNoHandle;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Fail("cannot read the status of the work file " + path);
    unlinkat(Fd(dir.handle), name.c_str(), 0);
    close(fd);
    return kNoHandle;
  }
  created = InfoOf(st);
  handleNames[HandleOf(fd)] = "the work file " + path;
  return HandleOf(fd);
}

void FinishWorkFile(Handle work, Handle list, const FileInfo& info, const std::string& listPath) {
  bool ownerKept = GiveOwner(work, info, listPath);
  if (FileStatusSet()) return;
  struct stat st;
  if (fstat(Fd(work), &st) != 0) {
    Fail("cannot read the status of the work file for " + listPath);
    return;
  }
  std::uint32_t mode = info.mode & 07777;
  if (!ownerKept && (st.st_uid != info.owner || st.st_gid != info.group)) {
    // As when another user writes a file: its set-id bits do not carry over.
    constexpr std::uint32_t kSetId = S_ISUID | S_ISGID;
    std::string note = "listhop: " + listPath + " now belongs to " + UserName(st.st_uid) + ":" + GroupName(st.st_gid) +
                       " (was " + UserName(info.owner) + ":" + GroupName(info.group) + ")";
    if ((mode & kSetId) != 0) note += "; its set-user-ID and set-group-ID bits are cleared";
    mode &= ~kSetId;
    WarnOnErrorOutput(note);
  }
  // After fchown, which may clear the set-id bits.
  if (fchmod(Fd(work), static_cast<mode_t>(mode)) != 0 && !KeepsNoSuchThing(errno)) {
    Fail("cannot give the work file the permissions of " + listPath);
    return;
  }
  CopyAttributes(work, list, listPath);
  if (FileStatusSet()) return;
  struct timespec times[2];
  times[0].tv_sec = info.accessSeconds;
  times[0].tv_nsec = info.accessNanoseconds;
  times[1].tv_sec = info.modifySeconds;
  times[1].tv_nsec = info.modifyNanoseconds;
  if (futimens(Fd(work), times) != 0) {
    Fail("cannot give the work file the time stamp of " + listPath);
    return;
  }
  if (fsync(Fd(work)) != 0) Fail("cannot write the work file for " + listPath + " to disk");
}

void CheckUnchanged(const Directory& dir, const std::string& name, const FileInfo& info, const std::string& listPath) {
  struct stat st;
  if (fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail("cannot read the status of " + dir.path + name);
    return;
  }
  if (!SameFile(st, info) || static_cast<std::uint64_t>(st.st_size) != info.size ||
      st.st_mtim.tv_sec != info.modifySeconds || st.st_mtim.tv_nsec != info.modifyNanoseconds) {
    SetFileStatus(ESTALE, "listhop: " + listPath + " changed while it was rewritten; it is left as it is");
  }
}

void CheckStillNames(const Directory& dir, const std::string& name, const FileInfo& created) {
  struct stat st;
  if (fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, created)) {
    SetFileStatus(ESTALE, "listhop: the work file " + dir.path + name +
                              " was replaced by another program (another run without a lock?); nothing is renamed");
  }
}

namespace {

void SayInTheWay(const Directory& dir, const std::string& name) {
  SetFileStatus(EEXIST, "listhop: " + dir.path + name +
                            " is in the way, left by a run that was stopped. Every list is whole under its own "
                            "name; this file is an old version of one of them, or a second name of one (ls -li "
                            "shows the same inode number beside that list). Remove it once you no longer need it, "
                            "then run again");
}

}  // namespace

bool GiveSecondName(const Directory& dir, const std::string& from, const std::string& to) {
  if (linkat(Fd(dir.handle), from.c_str(), Fd(dir.handle), to.c_str(), 0) == 0) return true;
  if (errno == EEXIST) {
    SayInTheWay(dir, to);
  } else if (errno == ENOENT) {
    Fail("cannot give " + dir.path + from + " the second name " + dir.path + to);
  }
  return false;
}

void CheckNoSecondName(const Directory& dir, const std::string& name) {
  struct stat st;
  if (fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    SayInTheWay(dir, name);
  } else if (errno != ENOENT) {
    Fail("cannot read the status of " + dir.path + name);
  }
}

void RenameFile(const Directory& dir, const std::string& from, const std::string& to) {
  if (renameat(Fd(dir.handle), from.c_str(), Fd(dir.handle), to.c_str()) != 0) {
    Fail("cannot rename " + dir.path + from + " to " + dir.path + to);
  }
}

void RemoveFile(const Directory& dir, const std::string& name) {
  if (unlinkat(Fd(dir.handle), name.c_str(), 0) != 0) Fail("cannot remove " + dir.path + name);
}

void SetStamp(const Directory& dir, const std::string& name, const FileInfo& info) {
  struct timespec times[2];
  times[0].tv_sec = info.accessSeconds;
  times[0].tv_nsec = info.accessNanoseconds;
  times[1].tv_sec = info.modifySeconds;
  times[1].tv_nsec = info.modifyNanoseconds;
  if (utimensat(Fd(dir.handle), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail("cannot give " + dir.path + name + " its time stamp");
  }
}

void RemoveIfStillNames(const Directory& dir, const std::string& name, const FileInfo& created) {
  struct stat st;
  if (fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, created)) {
    unlinkat(Fd(dir.handle), name.c_str(), 0);
  }
}

void SyncDirectory(const Directory& dir) {
  if (fsync(Fd(dir.handle)) != 0) Fail("cannot write the directory " + dir.path + " to disk");
}

}  // namespace listhop::dos
