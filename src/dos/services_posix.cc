// POSIX implementation of the operating-system services.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/file_status.h"
#include "dos/services.h"
#include "text/printable.h"

namespace listhop::dos {

const std::string_view kConsoleLineEnd = "\n";
const char kPathSeparator = '/';
const std::size_t kLargestPacket = PIPE_BUF;

namespace {

Handle consoleHandle = STDOUT_FILENO;

// Records the failure of the call just made, with a line for the user.
void Fail(std::string_view what) {
  int code = errno != 0 ? errno : EIO;
  SetFileStatus(code, "listhop: " + std::string(what) + ": " + std::strerror(code));
}

std::string HandleName(Handle handle) {
  if (handle == STDIN_FILENO) return "standard input";
  if (handle == STDOUT_FILENO) return "standard output";
  if (handle == STDERR_FILENO) return "standard error";
  return "a list file";
}

}  // namespace

void StartProcess() { signal(SIGPIPE, SIG_IGN); }

void Terminate(int exitCode) { std::exit(exitCode); }

const int kBrokenPipeSignal = SIGPIPE;

void EndBySignal(int signalNumber) {
  signal(signalNumber, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signalNumber);
  // A signal whose default action does not end the process.
  std::_Exit(128 + signalNumber);
}

bool IsBrokenPipe(int fileStatusCode) { return fileStatusCode == EPIPE; }

unsigned UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 1 ? static_cast<unsigned>(online) : 1;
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

void ConsoleUseErrorOutput() { consoleHandle = STDERR_FILENO; }

void WarnOnErrorOutput(std::string_view text) {
  // The text may carry a file name: no byte of it may work on the terminal.
  std::string line = text::Printable(text);
  line += kConsoleLineEnd;
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

Handle StandardInput() { return STDIN_FILENO; }
Handle StandardOutput() { return STDOUT_FILENO; }

long ReadBlock(Handle handle, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = read(handle, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    Fail("cannot read " + HandleName(handle));
    return -1;
  }
}

bool WriteBlock(Handle handle, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(handle, data, size);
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

void CloseHandle(Handle handle) {
  if (handle < 0) return;
  // Linux releases the descriptor even when close reports an error, so
  // the call is never repeated.
  if (close(handle) != 0 && errno != EINTR) Fail("cannot close " + HandleName(handle));
}

void StartWriteback(Handle handle, std::uint64_t offset, std::uint64_t length) {
  sync_file_range(handle, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

bool OpenDirectory(const std::string& path, Directory& dir) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    dir.path = path;
    dir.missing = errno == ENOENT || errno == ENOTDIR;
    dir.failure = std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    WarnOnErrorOutput("listhop: another run is rewriting lists in " + path + "; waiting for it to end");
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  dir.handle = fd;
  dir.path = path;
  return true;
}

bool StartSearch(const Directory& dir, DirectorySearch& search) {
  int fd = dup(dir.handle);
  if (fd < 0) return false;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  rewinddir(d);
  search.state = d;
  return true;
}

bool FindNext(DirectorySearch& search, std::string& name) {
  if (search.state == nullptr) return false;
  struct dirent* entry = readdir(static_cast<DIR*>(search.state));
  if (entry == nullptr) return false;
  name = entry->d_name;
  return true;
}

void EndSearch(DirectorySearch& search) {
  if (search.state != nullptr) closedir(static_cast<DIR*>(search.state));
  search.state = nullptr;
}

bool IsOrdinaryFile(const Directory& dir, const std::string& name) {
  struct stat st;
  return fstatat(dir.handle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

FileKind KindOf(const Directory& dir, const std::string& name) {
  struct stat st;
  if (fstatat(dir.handle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::kNone;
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

}  // namespace

Handle OpenList(const Directory& dir, const std::string& name, FileInfo& info) {
  // O_NONBLOCK: a FIFO swapped in under the name must not hang the run.
  int fd = openat(dir.handle, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail("cannot open " + dir.path + name);
    return kNoHandle;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Fail("cannot read the status of " + dir.path + name);
    close(fd);
    return kNoHandle;
  }
  if (!S_ISREG(st.st_mode)) {
    SetFileStatus(EINVAL, "listhop: " + dir.path + name + " is no longer a regular file; it is left alone");
    close(fd);
    return kNoHandle;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  info = InfoOf(st);
  return fd;
}

Handle CreateWorkFile(const Directory& dir, const std::string& name) {
  // A stale work file, or a link planted under its name, is removed rather
  // than written through; the exclusive create then refuses anything that
  // appears in between.
  if (unlinkat(dir.handle, name.c_str(), 0) != 0 && errno != ENOENT) {
    Fail("cannot remove the old work file " + dir.path + name);
    return kNoHandle;
  }
  int fd = openat(dir.handle, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot create the work file " + dir.path + name);
  return fd;
}

void FinishWorkFile(Handle handle, const FileInfo& list) {
  // Owner and group where we may set them; a plain user keeps its own.
  if (fchown(handle, list.owner, list.group) != 0) {
    if (errno != EPERM) {
      Fail("cannot give the work file the list's owner");
    } else if (fchown(handle, static_cast<uid_t>(-1), list.group) != 0 && errno != EPERM) {
      Fail("cannot give the work file the list's group");
    }
  }
  // After fchown, which may clear the set-id bits.
  if (fchmod(handle, static_cast<mode_t>(list.mode & 07777)) != 0) {
    Fail("cannot give the work file the list's permissions");
  }
  struct timespec times[2];
  times[0].tv_sec = list.accessSeconds;
  times[0].tv_nsec = list.accessNanoseconds;
  times[1].tv_sec = list.modifySeconds;
  times[1].tv_nsec = list.modifyNanoseconds;
  if (futimens(handle, times) != 0) Fail("cannot give the work file the list's time stamp");
  if (fsync(handle) != 0) Fail("cannot write the work file to disk");
}

void CheckUnchanged(const Directory& dir, const std::string& name, const FileInfo& list) {
  struct stat st;
  if (fstatat(dir.handle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail("cannot read the status of " + dir.path + name);
    return;
  }
  FileInfo now = InfoOf(st);
  if (now.device != list.device || now.inode != list.inode || now.size != list.size ||
      now.modifySeconds != list.modifySeconds || now.modifyNanoseconds != list.modifyNanoseconds) {
    SetFileStatus(ESTALE, "listhop: " + dir.path + name + " changed while it was rewritten; it is left as it is");
  }
}

namespace {

bool RenameNoReplace(int dirfd, const char* from, const char* to) {
  return renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0;
}

}  // namespace

bool GiveSecondName(const Directory& dir, const std::string& from, const std::string& to) {
  if (linkat(dir.handle, from.c_str(), dir.handle, to.c_str(), 0) == 0) return true;
  if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK &&
      errno != ENOSYS) {
    if (errno == EEXIST) {
      SetFileStatus(EEXIST, "listhop: " + dir.path + to + " is in the way, left by an earlier run: compare it with " +
                                dir.path + from + ", then remove it");
    } else {
      Fail("cannot link " + dir.path + from + " to " + dir.path + to);
    }
    return true;
  }
  // No hard links here: move the list aside instead, never over a file.
  if (!RenameNoReplace(dir.handle, from.c_str(), to.c_str())) {
    Fail("cannot rename " + dir.path + from + " to " + dir.path + to);
  }
  return false;
}

void RenameFile(const Directory& dir, const std::string& from, const std::string& to, bool replace) {
  bool ok = replace ? renameat(dir.handle, from.c_str(), dir.handle, to.c_str()) == 0
                    : RenameNoReplace(dir.handle, from.c_str(), to.c_str());
  if (!ok) Fail("cannot rename " + dir.path + from + " to " + dir.path + to);
}

void DeleteFile(const Directory& dir, const std::string& name) {
  if (unlinkat(dir.handle, name.c_str(), 0) != 0) Fail("cannot remove " + dir.path + name);
}

void SyncDirectory(const Directory& dir) {
  if (fsync(dir.handle) != 0) Fail("cannot write the directory " + dir.path + " to disk");
}

}  // namespace listhop::dos
