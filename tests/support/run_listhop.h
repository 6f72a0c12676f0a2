// Runs the built listhop binary and captures what it did.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace listhop::testing {

// Whether the program uses the Linux extensions (leases, extended
// attributes); the portable POSIX build does without them.
#ifdef LISTHOP_PORTABLE_POSIX
constexpr bool kLinuxExtensions = false;
#else
constexpr bool kLinuxExtensions = true;
#endif

struct RunResult {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;     // the signal that ended the run, or 0
  std::string out;
  std::string err;
  long maxResidentKiB = 0;  // peak memory of the run (the emulator's, in a cross build)
};

enum class StandardOutput {
  kCaptured,    // a pipe read into RunResult::out
  kClosed,      // no descriptor 1 at all
  kBrokenPipe,  // a pipe whose reading end is already closed
};

struct RunOptions {
  std::map<std::string, std::string> env;  // added to a clean environment
  std::string input;                       // standard input
  std::filesystem::path inputFile;         // standard input from this file instead
  std::filesystem::path workingDirectory;  // empty: the current one
  // A shared library to preload into the run. A sanitizer runtime that the
  // tests are linked with (and so listhop too) is put in front of it.
  std::filesystem::path preload;
  StandardOutput standardOutput = StandardOutput::kCaptured;
  // Run as this user and group, with no supplementary groups (root only).
  std::optional<uid_t> uid;
  std::optional<gid_t> gid;
};

RunResult RunListhop(const std::vector<std::string>& args, const RunOptions& options = {});

// The built binary as a shell command line's first words: behind its
// emulator, in a cross build; each word in double quotes.
std::string ListhopCommand();

// A run started in the background: signal it by `pid`, then collect it
// with WaitForListhop, which feeds its input and drains its output.
struct RunningListhop {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // the test's ends of the pipes
  std::string input;
};
RunningListhop StartListhop(const std::vector<std::string>& args, const RunOptions& options = {});
RunResult WaitForListhop(RunningListhop& run);

// A fresh directory under the system's temporary directory, removed at the end.
// LiveScratchDirs() gives those of this process that are still there.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::filesystem::path path;
};

std::vector<std::filesystem::path> LiveScratchDirs();

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// A list of file entries, with titles, info lines and continuation lines
// that the pass rewrites, of at least `minBytes` bytes; the same seed gives
// the same list.
std::string SampleList(unsigned seed, std::size_t minBytes);
// What filter mode makes of `list`: the content a run gives it in place.
std::string Reformatted(const std::string& list);

// The lines of a file, without their line ends.
std::vector<std::string> ReadLines(const std::filesystem::path& path);

// The five lines of the usage report, and a report with its error message.
std::string UsageReport();
std::string ErrorReport(const std::string& message);

}  // namespace listhop::testing
