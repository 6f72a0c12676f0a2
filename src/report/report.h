// The console line, the error report and the file-status check: the one
// road out of a run. The driver, select/ and replace/ all report through it,
// so that every stop prints the same report and ends with the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace listhop::report {

enum class ErrorCode : std::uint8_t {
  kUsage = 0,  // wrong parameter count: banner and usage only
  kMarginTooNarrow = 1,
  kBadPrefixNumber = 2,
  kNoFilesFound = 3,
  kFileOperation = 7,
};

// Exit code when memory runs out while the work list is collected.
constexpr int kOutOfMemoryExit = 203;

// Writes `text` and a line end as one write statement. Writes nothing while
// a file-operation failure is pending.
void SayLine(std::string_view text);
// How many lines SayLine has ended so far: whether a line begun with
// platform::ConsoleWrite is still open.
std::size_t LinesSaid();
// Prints banner line 1, banner line 2, an empty line, the usage line and an
// empty line: the whole report for code 0.
void SayUsageReport();
// A failure that ends the run with `code`, thrown where it is met and
// reported once, by the run's top (EndWithReport).
struct RunError {
  ErrorCode code = ErrorCode::kUsage;
  std::string note;
  std::string hint;
};
// Throws RunError.
[[noreturn]] void ReportError(ErrorCode code, std::string_view note = {}, std::string_view hint = {});
// Prints the report for the error's code and ends the process with it as
// exit code. A `note` and a `hint` that are not empty follow the report, one
// line each on standard error. A report that could not be written gets that
// failure's line.
[[noreturn]] void EndWithReport(const RunError& error);
// Reads and clears FileStatus; a pending failure ends the run with code 7.
void CheckFileStatus();
// Ends a run that touched no file (filter mode, --help): with 0; or, when a
// write failed, quietly by the signal of a broken pipe as a writer in a
// pipeline ends, or with code 7 and one line on standard error, no report.
[[noreturn]] void EndWithoutFiles();

// The line for the pending (or last) file-status failure, which names the
// file by `name` ("the work file /srv/lists/lsthptmp.dst for ..."): standard
// input and output by theirs, and a file without a name as "a file".
std::string FailureLine(std::string_view name = {});
// The line for a list that another program opened for writing.
std::string InUseLine(std::string_view path);
// A stop signal's name as the console shows it ("SIGTERM", "Ctrl-C").
std::string SignalName(int signal);

}  // namespace listhop::report
