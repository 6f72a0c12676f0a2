// Preloaded into the listhop binary by the end-to-end tests: makes a chosen
// file call fail, stall or change a file, kills the process at a chosen
// call, and logs every call it sees. Everything is chosen through
// environment variables; with none set it only passes the calls on.
//
// The trigger picks the calls to act on:
//   LISTHOP_FAULT_CALL   open, read (pread too), write, close, fsync, link, rename,
//                        exchange (renameat2 with RENAME_EXCHANGE), unlink,
//                        utimens, fchmod, fchown, fsetxattr (its second
//                        name is the attribute's), flock, readdir, or any
//                        (default)
//   LISTHOP_FAULT_PATH   fnmatch pattern for the call's file, as a full path
//                        ("*/lsthptmp.dst"); a call with two names matches
//                        when either does
//   LISTHOP_FAULT_FD     only calls on this descriptor (1: the console)
//   LISTHOP_FAULT_NTH    act on the Nth matching call (1 is the first) ...
//   LISTHOP_FAULT_TIMES  ... and on this many from there on (default 1,
//                        0 for every one)
// The action on those calls, one of:
//   LISTHOP_FAULT_ERRNO  the call is not made and fails with this errno
//                        (EIO, ENOSPC, EACCES, EXDEV, EPERM, ENOLCK, ...)
//   LISTHOP_FAULT_APPEND the bytes of LISTHOP_FAULT_APPEND_TEXT are appended
//                        to this file by another process, then the call is
//                        made
//   LISTHOP_FAULT_WAIT_FOR  the call waits until this file exists (at most
//                        30 seconds), then it is made
//   LISTHOP_FAULT_SAVE   this file is renamed over LISTHOP_FAULT_SAVE_OVER,
//                        as an editor or rsync saves a new version: after
//                        the call for a rename or an exchange, else before
// A second and a third trigger, each with an action of its own, take the
// same variables named LISTHOP_FAULT2_CALL, LISTHOP_FAULT3_CALL and so on;
// each counts the calls it picks, and a call that several are due on gets
// the first one's action. An unknown call or errno name, or a trigger
// without an action, aborts the run.
// Apart from the triggers:
//   LISTHOP_FAULT_KILL_AT  SIGKILL just before the Nth call of any kind
//   LISTHOP_FAULT_NO_EXCHANGE  any value: every exchange fails with EINVAL,
//                        as on a file system that has none
//   LISTHOP_FAULT_LOG    appends "INDEX KIND PATH [PATH]" for every call,
//                        and " -> WHAT" where an action or the kill struck
//
// Only the names listed below are replaced; glibc's own internal calls
// (closedir, fopen, ...) never pass through here. The library must come
// after a sanitizer runtime in LD_PRELOAD: a sanitizer's interceptor then
// calls on into this library, which calls on into libc.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

enum Kind {
  kOpen,
  kRead,
  kWrite,
  kClose,
  kFsync,
  kLink,
  kRename,
  kUnlink,
  kUtimens,
  kFchmod,
  kFchown,
  kFsetxattr,
  kFlock,
  kReaddir,
  kExchange,
  kKinds
};
static const char* const kKindNames[kKinds] = {"open",   "read",      "write",  "close",   "fsync",
                                               "link",   "rename",    "unlink", "utimens", "fchmod",
                                               "fchown", "fsetxattr", "flock",  "readdir", "exchange"};

// One trigger and its action.
struct Trigger {
  int kind;  // -1: any
  const char* path;
  int fd;  // -1: any
  long nth;
  long times;
  int error;
  const char* append;
  const char* appendText;
  const char* waitFor;
  const char* save;
  const char* saveOver;
  long matches;
};

struct Config {
  int ready;
  struct Trigger triggers[3];
  long killAt;
  int logFd;
};

static struct Config config;
static long callCount;
// A save due once the call being made returns.
static const struct Trigger* pendingSave;

// Stops the process on a setting it cannot follow: a test must not pass
// because its fault never struck.
static void Die(const char* what, const char* detail) {
  char msg[512];
  int n = snprintf(msg, sizeof msg, "fault preload: %s: %s\n", what, detail != NULL ? detail : "");
  long ignored = syscall(SYS_write, 2, msg, (size_t)(n > 0 ? n : 0));
  (void)ignored;
  abort();
}

// The next definition of `name` after this library: libc's.
static void* Real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == NULL) Die("no such function after this library", name);
  return f;
}

#define REAL(ret, name, ...)              \
  static ret (*real_##name)(__VA_ARGS__); \
  if (real_##name == NULL) real_##name = Real(#name)

static int ErrnoOf(const char* v) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"EIO", EIO},
               {"ENOSPC", ENOSPC},
               {"EACCES", EACCES},
               {"EXDEV", EXDEV},
               {"EPERM", EPERM},
               {"EROFS", EROFS},
               {"EDQUOT", EDQUOT},
               {"EINTR", EINTR},
               {"ENOTSUP", ENOTSUP},
               {"EMLINK", EMLINK},
               {"EBADF", EBADF},
               {"ENOENT", ENOENT},
               {"ENOLCK", ENOLCK},
               {"EINVAL", EINVAL},
               {"ENOSYS", ENOSYS},
               {"EOPNOTSUPP", EOPNOTSUPP},
               {"EWOULDBLOCK", EWOULDBLOCK}};
  if (v == NULL || *v == '\0') return 0;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (strcmp(names[i].name, v) == 0) return names[i].value;
  }
  Die("unknown errno", v);
  return 0;
}

static const char* Variable(const char* prefix, const char* name) {
  char key[64];
  snprintf(key, sizeof key, "%s%s", prefix, name);
  return getenv(key);
}

static long NumberAt(const char* prefix, const char* name, long fallback) {
  const char* v = Variable(prefix, name);
  return v != NULL && *v != '\0' ? strtol(v, NULL, 10) : fallback;
}

static void ConfigureTrigger(struct Trigger* t, const char* prefix) {
  t->kind = -1;
  const char* kind = Variable(prefix, "CALL");
  for (int k = 0; kind != NULL && k < kKinds; ++k) {
    if (strcmp(kind, kKindNames[k]) == 0) t->kind = k;
  }
  if (t->kind < 0 && kind != NULL && *kind != '\0' && strcmp(kind, "any") != 0) Die("unknown call", kind);
  t->path = Variable(prefix, "PATH");
  if (t->path != NULL && *t->path == '\0') t->path = NULL;
  t->fd = (int)NumberAt(prefix, "FD", -1);
  t->nth = NumberAt(prefix, "NTH", 0);
  t->times = NumberAt(prefix, "TIMES", 1);
  t->error = ErrnoOf(Variable(prefix, "ERRNO"));
  t->append = Variable(prefix, "APPEND");
  t->appendText = Variable(prefix, "APPEND_TEXT");
  t->waitFor = Variable(prefix, "WAIT_FOR");
  t->save = Variable(prefix, "SAVE");
  t->saveOver = Variable(prefix, "SAVE_OVER");
  if (t->save != NULL && t->saveOver == NULL) Die("a save without SAVE_OVER", prefix);
  if (t->nth > 0 && t->error == 0 && t->append == NULL && t->waitFor == NULL && t->save == NULL)
    Die("a trigger without an action", prefix);
}

static void Configure(void) {
  if (config.ready) return;
  ConfigureTrigger(&config.triggers[0], "LISTHOP_FAULT_");
  ConfigureTrigger(&config.triggers[1], "LISTHOP_FAULT2_");
  ConfigureTrigger(&config.triggers[2], "LISTHOP_FAULT3_");
  config.killAt = NumberAt("LISTHOP_FAULT_", "KILL_AT", 0);
  config.logFd = -1;
  const char* log = getenv("LISTHOP_FAULT_LOG");
  if (log != NULL && *log != '\0') {
    REAL(int, open, const char*, int, ...);
    int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Far above the descriptors the program gets, so that a closed
      // standard output is not taken by the log.
      config.logFd = fcntl(fd, F_DUPFD_CLOEXEC, 500);
      REAL(int, close, int);
      real_close(fd);
    }
  }
  config.ready = 1;
}

// The full name of what `fd` stands for ("pipe:[123]" for a pipe).
static void PathOfFd(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  if (n < 0) n = 0;
  out[n] = '\0';
  static const char deleted[] = " (deleted)";
  size_t len = (size_t)n, dl = sizeof deleted - 1;
  if (len > dl && strcmp(out + len - dl, deleted) == 0) out[len - dl] = '\0';
}

static void PathAt(int dirfd, const char* name, char* out, size_t size) {
  if (name == NULL) {
    PathOfFd(dirfd, out, size);
    return;
  }
  if (name[0] == '/') {
    snprintf(out, size, "%s", name);
    return;
  }
  char base[4096];
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base) == NULL) base[0] = '\0';
  } else {
    PathOfFd(dirfd, base, sizeof base);
  }
  snprintf(out, size, "%s/%s", base, name);
}

struct Call {
  int kind;
  int fd;  // -1 for a call by name
  char path[4096];
  char path2[4096];
};

static void Log(const struct Call* c, long index, const char* what) {
  if (config.logFd < 0) return;
  char line[8400];
  int n = snprintf(line, sizeof line, "%ld %s %s%s%s%s%s\n", index, kKindNames[c->kind], c->path,
                   c->path2[0] != '\0' ? " " : "", c->path2, what != NULL ? " -> " : "", what != NULL ? what : "");
  if (n < 0) return;
  if ((size_t)n >= sizeof line) n = sizeof line - 1;
  REAL(ssize_t, write, int, const void*, size_t);
  ssize_t ignored = real_write(config.logFd, line, (size_t)n);
  (void)ignored;
}

static int Matches(const struct Trigger* t, const struct Call* c) {
  if (t->kind >= 0 && t->kind != c->kind) return 0;
  if (t->fd >= 0 && t->fd != c->fd) return 0;
  if (t->path != NULL && fnmatch(t->path, c->path, 0) != 0 &&
      (c->path2[0] == '\0' || fnmatch(t->path, c->path2, 0) != 0)) {
    return 0;
  }
  return 1;
}

// The append comes from another process, as a board's would: a list that
// listhop holds may make the writer wait until listhop lets go of it. The
// call goes on once the append is done, or after 200 ms; the writer then
// finishes on its own.
static void Append(const struct Trigger* t) {
  REAL(int, open, const char*, int, ...);
  REAL(ssize_t, write, int, const void*, size_t);
  REAL(int, close, int);
  pid_t writer = fork();
  if (writer < 0) return;
  if (writer == 0) {
    // The writer keeps none of listhop's files: a copy of the list's
    // descriptor would keep its lease, and the console's would keep the
    // test reading.
    for (int fd = 0; fd < 1024; ++fd) real_close(fd);
    int fd = real_open(t->append, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) _exit(1);
    const char* text = t->appendText != NULL ? t->appendText : "";
    ssize_t ignored = real_write(fd, text, strlen(text));
    (void)ignored;
    real_close(fd);
    _exit(0);
  }
  for (int i = 0; i < 200 && waitpid(writer, NULL, WNOHANG) == 0; ++i) {
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, NULL);
  }
}

static void WaitFor(const struct Trigger* t) {
  struct stat st;
  for (int i = 0; i < 30000 && stat(t->waitFor, &st) != 0; ++i) {
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, NULL);
  }
}

static int AfterRename(int result);

// Counts the call, and acts on it where the variables say so. Nonzero:
// the call must not be made and fails with errno set.
static int Intercept(const struct Call* c) {
  Configure();
  int saved = errno;
  long index = __atomic_add_fetch(&callCount, 1, __ATOMIC_SEQ_CST);
  if (config.killAt > 0 && index == config.killAt) {
    Log(c, index, "kill");
    kill(getpid(), SIGKILL);
  }
  // Each trigger counts the calls it picks; the first one due acts.
  struct Trigger* due = NULL;
  for (int i = 0; i < 3; ++i) {
    struct Trigger* t = &config.triggers[i];
    if (t->nth <= 0 || !Matches(t, c)) continue;
    long m = __atomic_add_fetch(&t->matches, 1, __ATOMIC_SEQ_CST);
    if (due == NULL && m >= t->nth && (t->times == 0 || m < t->nth + t->times)) due = t;
  }
  if (due == NULL) {
    Log(c, index, NULL);
  } else if (due->error != 0) {
    Log(c, index, "fail");
    errno = due->error;
    return 1;
  } else if (due->append != NULL) {
    Log(c, index, "append");
    Append(due);
  } else if (due->save != NULL) {
    Log(c, index, "save");
    pendingSave = due;
    if (c->kind != kRename && c->kind != kExchange) AfterRename(0);
  } else {
    Log(c, index, "wait");
    WaitFor(due);
  }
  errno = saved;
  return 0;
}

// After a rename or an exchange: the save that was due on it.
static int AfterRename(int result) {
  const struct Trigger* t = pendingSave;
  pendingSave = NULL;
  if (t != NULL) {
    int saved = errno;
    REAL(int, rename, const char*, const char*);
    if (real_rename(t->save, t->saveOver) != 0) Die("cannot save", t->saveOver);
    errno = saved;
  }
  return result;
}

// Whether the calls' file names are needed.
static int Named(void) {
  for (int i = 0; i < 3; ++i) {
    if (config.triggers[i].path != NULL) return 1;
  }
  return config.logFd >= 0;
}

static void ByName(struct Call* c, int kind, int dirfd, const char* name) {
  c->kind = kind;
  c->fd = -1;
  c->path2[0] = '\0';
  c->path[0] = '\0';
  if (Named()) PathAt(dirfd, name, c->path, sizeof c->path);
}

static void ByNames(struct Call* c, int kind, int dirfd, const char* name, int dirfd2, const char* name2) {
  ByName(c, kind, dirfd, name);
  if (Named()) PathAt(dirfd2, name2, c->path2, sizeof c->path2);
}

static void ByFd(struct Call* c, int kind, int fd) {
  c->kind = kind;
  c->fd = fd;
  c->path2[0] = '\0';
  c->path[0] = '\0';
  if (Named()) PathOfFd(fd, c->path, sizeof c->path);
}

// Each replaced function fills in a Call before Configure has run on the
// first call; ByName and friends look at the config, so configure first.
#define BEGIN() \
  Configure();  \
  struct Call call

static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define DEFINE_OPEN(name)                             \
  EXPORT int name(const char* path, int flags, ...) { \
    va_list args;                                     \
    va_start(args, flags);                            \
    mode_t mode = ModeOf(flags, args);                \
    va_end(args);                                     \
    BEGIN();                                          \
    ByName(&call, kOpen, AT_FDCWD, path);             \
    if (Intercept(&call)) return -1;                  \
    REAL(int, name, const char*, int, ...);           \
    return real_##name(path, flags, mode);            \
  }
DEFINE_OPEN(open)
DEFINE_OPEN(open64)

#define DEFINE_OPENAT(name)                                      \
  EXPORT int name(int dirfd, const char* path, int flags, ...) { \
    va_list args;                                                \
    va_start(args, flags);                                       \
    mode_t mode = ModeOf(flags, args);                           \
    va_end(args);                                                \
    BEGIN();                                                     \
    ByName(&call, kOpen, dirfd, path);                           \
    if (Intercept(&call)) return -1;                             \
    REAL(int, name, int, const char*, int, ...);                 \
    return real_##name(dirfd, path, flags, mode);                \
  }
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

// The checked forms that _FORTIFY_SOURCE builds call.
#define DEFINE_OPEN_2(name)                      \
  EXPORT int name(const char* path, int flags) { \
    BEGIN();                                     \
    ByName(&call, kOpen, AT_FDCWD, path);        \
    if (Intercept(&call)) return -1;             \
    REAL(int, name, const char*, int);           \
    return real_##name(path, flags);             \
  }
DEFINE_OPEN_2(__open_2)
DEFINE_OPEN_2(__open64_2)

#define DEFINE_OPENAT_2(name)                               \
  EXPORT int name(int dirfd, const char* path, int flags) { \
    BEGIN();                                                \
    ByName(&call, kOpen, dirfd, path);                      \
    if (Intercept(&call)) return -1;                        \
    REAL(int, name, int, const char*, int);                 \
    return real_##name(dirfd, path, flags);                 \
  }
DEFINE_OPENAT_2(__openat_2)
DEFINE_OPENAT_2(__openat64_2)

#define DEFINE_CREAT(name)                         \
  EXPORT int name(const char* path, mode_t mode) { \
    BEGIN();                                       \
    ByName(&call, kOpen, AT_FDCWD, path);          \
    if (Intercept(&call)) return -1;               \
    REAL(int, name, const char*, mode_t);          \
    return real_##name(path, mode);                \
  }
DEFINE_CREAT(creat)
DEFINE_CREAT(creat64)

EXPORT ssize_t read(int fd, void* buffer, size_t size) {
  BEGIN();
  ByFd(&call, kRead, fd);
  if (Intercept(&call)) return -1;
  REAL(ssize_t, read, int, void*, size_t);
  return real_read(fd, buffer, size);
}

EXPORT ssize_t __read_chk(int fd, void* buffer, size_t size, size_t bufferSize) {
  BEGIN();
  ByFd(&call, kRead, fd);
  if (Intercept(&call)) return -1;
  REAL(ssize_t, __read_chk, int, void*, size_t, size_t);
  return real___read_chk(fd, buffer, size, bufferSize);
}

// A read at a position counts as a read.
#define DEFINE_PREAD(name, offset_type)                                        \
  EXPORT ssize_t name(int fd, void* buffer, size_t size, offset_type offset) { \
    BEGIN();                                                                   \
    ByFd(&call, kRead, fd);                                                    \
    if (Intercept(&call)) return -1;                                           \
    REAL(ssize_t, name, int, void*, size_t, offset_type);                      \
    return real_##name(fd, buffer, size, offset);                              \
  }
DEFINE_PREAD(pread, off_t)
DEFINE_PREAD(pread64, off64_t)

EXPORT ssize_t write(int fd, const void* data, size_t size) {
  BEGIN();
  ByFd(&call, kWrite, fd);
  if (Intercept(&call)) return -1;
  REAL(ssize_t, write, int, const void*, size_t);
  return real_write(fd, data, size);
}

EXPORT int close(int fd) {
  BEGIN();
  ByFd(&call, kClose, fd);
  REAL(int, close, int);
  if (Intercept(&call)) {
    // Linux releases the descriptor even when close fails.
    real_close(fd);
    return -1;
  }
  return real_close(fd);
}

#define DEFINE_FD_CALL(name, kind)   \
  EXPORT int name(int fd) {          \
    BEGIN();                         \
    ByFd(&call, kind, fd);           \
    if (Intercept(&call)) return -1; \
    REAL(int, name, int);            \
    return real_##name(fd);          \
  }
DEFINE_FD_CALL(fsync, kFsync)
DEFINE_FD_CALL(fdatasync, kFsync)

EXPORT int futimens(int fd, const struct timespec times[2]) {
  BEGIN();
  ByFd(&call, kUtimens, fd);
  if (Intercept(&call)) return -1;
  REAL(int, futimens, int, const struct timespec*);
  return real_futimens(fd, times);
}

EXPORT int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
  BEGIN();
  ByName(&call, kUtimens, dirfd, path);
  if (Intercept(&call)) return -1;
  REAL(int, utimensat, int, const char*, const struct timespec*, int);
  return real_utimensat(dirfd, path, times, flags);
}

// A refused read of a directory returns no entry, with errno set.
#define DEFINE_READDIR(name, entry)    \
  EXPORT struct entry* name(DIR* d) {  \
    BEGIN();                           \
    ByFd(&call, kReaddir, dirfd(d));   \
    if (Intercept(&call)) return NULL; \
    REAL(struct entry*, name, DIR*);   \
    return real_##name(d);             \
  }
DEFINE_READDIR(readdir, dirent)
DEFINE_READDIR(readdir64, dirent64)

EXPORT int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  BEGIN();
  ByFd(&call, kFsetxattr, fd);
  snprintf(call.path2, sizeof call.path2, "%s", name);
  if (Intercept(&call)) return -1;
  REAL(int, fsetxattr, int, const char*, const void*, size_t, int);
  return real_fsetxattr(fd, name, value, size, flags);
}

EXPORT int fchmod(int fd, mode_t mode) {
  BEGIN();
  ByFd(&call, kFchmod, fd);
  if (Intercept(&call)) return -1;
  REAL(int, fchmod, int, mode_t);
  return real_fchmod(fd, mode);
}

EXPORT int fchown(int fd, uid_t owner, gid_t group) {
  BEGIN();
  ByFd(&call, kFchown, fd);
  if (Intercept(&call)) return -1;
  REAL(int, fchown, int, uid_t, gid_t);
  return real_fchown(fd, owner, group);
}

EXPORT int flock(int fd, int operation) {
  BEGIN();
  ByFd(&call, kFlock, fd);
  if (Intercept(&call)) return -1;
  REAL(int, flock, int, int);
  return real_flock(fd, operation);
}

EXPORT int link(const char* from, const char* to) {
  BEGIN();
  ByNames(&call, kLink, AT_FDCWD, from, AT_FDCWD, to);
  if (Intercept(&call)) return -1;
  REAL(int, link, const char*, const char*);
  return real_link(from, to);
}

EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  BEGIN();
  ByNames(&call, kLink, fromDir, from, toDir, to);
  if (Intercept(&call)) return -1;
  REAL(int, linkat, int, const char*, int, const char*, int);
  return real_linkat(fromDir, from, toDir, to, flags);
}

EXPORT int rename(const char* from, const char* to) {
  BEGIN();
  ByNames(&call, kRename, AT_FDCWD, from, AT_FDCWD, to);
  if (Intercept(&call)) return -1;
  REAL(int, rename, const char*, const char*);
  return AfterRename(real_rename(from, to));
}

EXPORT int renameat(int fromDir, const char* from, int toDir, const char* to) {
  BEGIN();
  ByNames(&call, kRename, fromDir, from, toDir, to);
  if (Intercept(&call)) return -1;
  REAL(int, renameat, int, const char*, int, const char*);
  return AfterRename(real_renameat(fromDir, from, toDir, to));
}

EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  BEGIN();
  // As a file system without the exchange answers, which refuses a rename
  // that must not replace (RENAME_NOREPLACE) as well; such a call is not
  // counted.
  if (flags != 0 && getenv("LISTHOP_FAULT_NO_EXCHANGE") != NULL) {
    errno = EINVAL;
    return -1;
  }
  const int exchange = (flags & RENAME_EXCHANGE) != 0;
  ByNames(&call, exchange ? kExchange : kRename, fromDir, from, toDir, to);
  if (Intercept(&call)) return -1;
  REAL(int, renameat2, int, const char*, int, const char*, unsigned int);
  return AfterRename(real_renameat2(fromDir, from, toDir, to, flags));
}

EXPORT int unlink(const char* path) {
  BEGIN();
  ByName(&call, kUnlink, AT_FDCWD, path);
  if (Intercept(&call)) return -1;
  REAL(int, unlink, const char*);
  return real_unlink(path);
}

EXPORT int unlinkat(int dirfd, const char* path, int flags) {
  BEGIN();
  ByName(&call, kUnlink, dirfd, path);
  if (Intercept(&call)) return -1;
  REAL(int, unlinkat, int, const char*, int);
  return real_unlinkat(dirfd, path, flags);
}
