#include "support/run_listhop.h"

#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace listhop::testing {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// The shared sanitizer runtime this process was linked with, if any. The
// tests and listhop are built with the same flags, so listhop has the same
// one; it insists on coming first in the list of loaded libraries, so a
// preloaded library goes after it. (A runtime linked in statically, as
// clang does by default, is part of the program and needs nothing.)
std::string SanitizerRuntime() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const char* name = info->dlpi_name;
        if (name != nullptr &&
            (std::strstr(name, "/libasan.so") != nullptr || std::strstr(name, "/libclang_rt.asan") != nullptr)) {
          *static_cast<std::string*>(data) = name;
          return 1;
        }
        return 0;
      },
      &found);
  return found;
}

// The emulator that runs a cross-built listhop, with its options; empty in
// a native build.
const std::vector<std::string>& Emulator() {
  static const std::vector<std::string> words = {
#include "support/emulator.inc"
  };
  return words;
}

bool Emulated() { return !Emulator().empty(); }

// Copies of files of the build tree in a directory of this process under the
// temporary directory (mode 755, its path free of blanks and colons unless
// TMPDIR has them), each made on first use; the directory goes at exit.
struct Copies {
  ~Copies() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::mutex lock;
  std::filesystem::path dir;
  std::map<std::string, std::string> made;  // original -> copy
};

const std::string& CopyOf(const std::string& file) {
  static Copies copies;
  std::lock_guard<std::mutex> held(copies.lock);
  auto found = copies.made.find(file);
  if (found != copies.made.end()) return found->second;
  if (copies.dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "listhop-copies-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    copies.dir = pattern;
    std::filesystem::permissions(copies.dir, std::filesystem::perms(0755));
  }
  const std::filesystem::path copy = copies.dir / std::filesystem::path(file).filename();
  std::filesystem::copy_file(file, copy);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  return copies.made[file] = copy.string();
}

// Held shared while a file is open for writing here, and whole while a run
// is started until it has replaced this program's image: a child holds a
// copy of every descriptor until then, close-on-exec or not, and a list
// another thread is writing would look in use to a run for that long (a
// loaded machine may not run the child for a while).
std::shared_mutex spawnGuard;

}  // namespace

std::string ListhopCommand() {
  std::string command;
  for (const std::string& word : Emulator()) command += "\"" + word + "\" ";
  return command + "\"" + LISTHOP_BINARY + "\"";
}

RunningListhop StartListhop(const std::vector<std::string>& args, const RunOptions& options) {
  int in[2], out[2], err[2];
  Check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0, "pipe");
  if (options.standardOutput != StandardOutput::kCaptured) {
    // Closed before the start, so that every write to a broken pipe fails.
    close(out[0]);
    out[0] = -1;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.inputFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    Check(!options.uid && !options.gid, "an input file for a run as another user");
    posix_spawn_file_actions_addopen(&actions, 0, options.inputFile.c_str(), O_RDONLY, 0);
  }
  if (options.standardOutput == StandardOutput::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }

  // Emulated, listhop's own environment is set through the emulator: a
  // preload in the emulator's environment would be loaded into the
  // emulator, which is a program of another machine.
  // LD_PRELOAD cannot hold a path with a blank or a colon, and another user
  // may reach none of the build tree (a clone in a home of mode 700): the
  // library and, for a run as another user, the program run as copies.
  std::vector<std::string> argStrings = Emulator();
  std::string preload;
  if (!options.preload.empty()) {
    std::string runtime = SanitizerRuntime();
    preload = (runtime.empty() ? "" : runtime + ":") + CopyOf(options.preload.string());
    if (Emulated()) argStrings.insert(argStrings.end(), {"-E", "LD_PRELOAD=" + preload});
  }
  argStrings.push_back(options.uid || options.gid ? CopyOf(LISTHOP_BINARY) : std::string(LISTHOP_BINARY));
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Only what the test sets, plus what the sanitizers and the loader need.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("PATH=", 0) == 0 || entry.rfind("ASAN_", 0) == 0 || entry.rfind("UBSAN_", 0) == 0 ||
        entry.rfind("LSAN_", 0) == 0 || entry.rfind("LD_", 0) == 0 || entry.rfind("QEMU_", 0) == 0) {
      std::size_t eq = entry.find('=');
      env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  if (!preload.empty() && !Emulated()) env["LD_PRELOAD"] = preload;
  for (const auto& [key, value] : options.env) env[key] = value;
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // SIGPIPE at its default in the child, whatever this process does with
  // it: only then does a run on a broken pipe show whether listhop guards
  // against it itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = 0;
  std::unique_lock<std::shared_mutex> starting(spawnGuard);
  if (options.uid || options.gid) {
    // posix_spawn cannot change the user: fork, and in the child only
    // async-signal-safe calls up to the exec. The parent waits until the
    // exec (or the child's end) closes the writing end of `execed`, as
    // posix_spawn does.
    int execed[2];
    Check(pipe2(execed, O_CLOEXEC) == 0, "pipe");
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      if (options.standardOutput == StandardOutput::kClosed) {
        close(1);
      } else {
        dup2(out[1], 1);
      }
      dup2(err[1], 2);
      bool ok = options.workingDirectory.empty() || chdir(options.workingDirectory.c_str()) == 0;
      ok = ok && setgroups(0, nullptr) == 0;
      ok = ok && (!options.gid || setgid(*options.gid) == 0);
      ok = ok && (!options.uid || setuid(*options.uid) == 0);
      signal(SIGPIPE, SIG_DFL);
      if (ok) execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    rc = pid > 0 ? 0 : errno;
    close(execed[1]);
    char ignored;
    while (read(execed[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close(execed[0]);
  } else {
    rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  }
  starting.unlock();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Check(rc == 0, "posix_spawn");

  RunningListhop run{.pid = pid, .in = in[1], .out = out[0], .err = err[0], .input = options.input};
  if (run.input.empty()) {
    close(run.in);
    run.in = -1;
  }
  return run;
}

RunResult WaitForListhop(RunningListhop& run) {
  // Feed standard input and drain both outputs together so no pipe fills up.
  const std::string& input = run.input;
  bool outOpen = run.out >= 0, errOpen = true;
  RunResult result;
  std::size_t written = 0;
  if (run.in >= 0) fcntl(run.in, F_SETFL, O_NONBLOCK);
  while (outOpen || errOpen) {
    pollfd fds[3] = {{run.out, POLLIN, 0}, {run.err, POLLIN, 0}, {run.in, POLLOUT, 0}};
    if (!outOpen) fds[0].fd = -1;
    if (!errOpen) fds[1].fd = -1;
    poll(fds, 3, -1);
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
    if (run.in >= 0 && fds[2].revents != 0) {
      ssize_t n = write(run.in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(run.in);
        run.in = -1;
      }
    }
  }
  if (run.in >= 0) close(run.in);
  if (run.out >= 0) close(run.out);
  close(run.err);
  int status = 0;
  rusage usage{};
  while (wait4(run.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run = RunningListhop{};
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.maxResidentKiB = usage.ru_maxrss;
  return result;
}

RunResult RunListhop(const std::vector<std::string>& args, const RunOptions& options) {
  RunningListhop run = StartListhop(args, options);
  return WaitForListhop(run);
}

namespace {

std::mutex scratchMutex;
std::vector<std::filesystem::path> scratchDirs;

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "listhop-test-XXXXXX").string();
  Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path = pattern;
  std::lock_guard<std::mutex> held(scratchMutex);
  scratchDirs.push_back(path);
}

ScratchDir::~ScratchDir() {
  {
    std::lock_guard<std::mutex> held(scratchMutex);
    scratchDirs.erase(std::find(scratchDirs.begin(), scratchDirs.end(), path));
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::filesystem::path> LiveScratchDirs() {
  std::lock_guard<std::mutex> held(scratchMutex);
  return scratchDirs;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Close-on-exec, and never open while a run is being started: a run started
// meanwhile from another thread must not inherit a list open for writing,
// which would make the list look in use.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::shared_lock<std::shared_mutex> writing(spawnGuard);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "open file for writing");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    Check(n > 0, "write file");
    done += static_cast<std::size_t>(n);
  }
  Check(close(fd) == 0, "close file");
}

std::string SampleList(unsigned seed, std::size_t minBytes) {
  static const char* const kWords[] = {"archiver", "fast",   "small", "the",   "viewer", "with",    "macros",
                                       "DOS",      "shell-", "out",   "modem", "levels", "network", "play",
                                       "sound",    "track",  "v2.0,", "every", "sysop",  "keeps",   "a"};
  std::mt19937 random(seed);
  auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  auto words = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += pick(5) == 0 ? "  " : " ";
      text += kWords[pick(std::size(kWords))];
    }
    return text;
  };
  std::string list = "==== Files of conference " + std::to_string(seed) + " ====\r\n\r\n";
  for (int entry = 0; list.size() < minBytes; ++entry) {
    char header[64];
    std::snprintf(header, sizeof header, "%-12s %8u  %02u-%02u-%02u  ", ("F" + std::to_string(entry) + ".ZIP").c_str(),
                  static_cast<unsigned>(random() % 3000000), static_cast<unsigned>(1 + pick(12)),
                  static_cast<unsigned>(1 + pick(28)), static_cast<unsigned>(80 + pick(20)));
    list += header + words(4 + pick(12)) + "\r\n";
    for (std::size_t line = pick(4); line > 0; --line) {
      list += std::string(31, ' ') + "| " + words(2 + pick(10)) + "\r\n";
    }
    if (pick(3) == 0) list += std::string(31, ' ') + "| Uploaded by: Sysop " + std::to_string(entry) + "\r\n";
    if (pick(8) == 0) list += "\r\n---------------- " + words(2) + " ----------------\r\n";
  }
  return list;
}

std::string Reformatted(const std::string& list) {
  RunResult r = RunListhop({"-"}, {.input = list});
  Check(r.exitCode == 0, "filter mode failed");
  return r.out;
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string UsageReport() {
  return "Listhop v1.10 - Free DOS utility: PCBoard filelist offline reformatter.\n"
         "Released 2026-12-22. Copyright (c) 2026 the Listhop developers.\n"
         "\n"
         "Usage:  Listhop file(s)_to_wrap [prepipe[:postpipe]] (1..79, default = 1:1)\n"
         "\n";
}

std::string ErrorReport(const std::string& message) { return UsageReport() + "Error encountered:\n" + message + "\n"; }

}  // namespace listhop::testing
