// The console line, the error report and the file-status check.
#pragma once

#include <cstdint>
#include <string_view>

namespace listhop::driver {

enum class ErrorCode : std::uint8_t {
  kUsage = 0,          // wrong parameter count: banner and usage only
  kMarginTooNarrow = 1,
  kBadPrefixNumber = 2,
  kNoFilesFound = 3,
  kFileOperation = 7,
};

// Exit code when memory runs out while the work list is collected.
constexpr int kOutOfMemoryExit = 203;

extern const std::string_view kBannerLine1;
extern const std::string_view kBannerLine2;
extern const std::string_view kUsageLine;

// Writes `text` and a line end as one write statement. Writes nothing while
// a file-operation failure is pending.
void SayLine(std::string_view text);
// Prints banner line 1, banner line 2, an empty line, the usage line and an
// empty line: the whole report for code 0.
void SayUsageReport();
// Prints the report for `code` and ends the process with it as exit code. A
// `note` that is not empty follows the report as one line on standard error.
[[noreturn]] void ReportError(ErrorCode code, std::string_view note = {});
// Reads and clears FileStatus; a pending failure ends the run with code 7.
void CheckFileStatus();

}  // namespace listhop::driver
