// Runs the built listhop binary and captures what it did.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace listhop::testing {

struct RunResult {
  int exitCode = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::map<std::string, std::string> env;  // added to a clean environment
  std::string input;                        // standard input
  std::filesystem::path workingDirectory;   // empty: the current one
};

RunResult RunListhop(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh directory under the system's temporary directory, removed at the end.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::filesystem::path path;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The five lines of the usage report, and a report with its error message.
std::string UsageReport();
std::string ErrorReport(const std::string& message);

}  // namespace listhop::testing
