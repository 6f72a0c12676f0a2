/*
 * Prints the program's console lines and turns a failure into report text and an exit code.
 * ReportError throws, and EndWithReport, given the thrown error, prints the usage report, the
 * message for the code and the notes, then terminates. The pending file status kept by the
 * platform layer is shared state: FailureLine words it without clearing it, while CheckFileStatus
 * and EndWithoutFiles take it, so both build the line first and take the status after.
 */
#include "report/report.h"

#include <string>

#include "platform/file_status.h"
#include "platform/services.h"
#include "text/bounded_string.h"

namespace listhop::report {

namespace {

const std::string_view kBannerLine1 = "Listhop v1.10 - Free DOS utility: PCBoard filelist offline reformatter.";
const std::string_view kBannerLine2 = "Released 2026-12-22. Copyright (c) 2026 the Listhop developers.";
const std::string_view kUsageLine = "Usage:  Listhop file(s)_to_wrap [prepipe[:postpipe]] (1..79, default = 1:1)";

// kUsage has no message and yields an empty view; EndWithReport leaves out the error lines for it.
std::string_view MessageOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::kMarginTooNarrow:
      return "The difference between the right and left margins must be 44 or greater.";
    case ErrorCode::kBadPrefixNumber:
      return "The second parameter is NOT a valid numeric!";
    case ErrorCode::kNoFilesFound:
      return "No files found.  First parameter must be a valid file specification.";
    case ErrorCode::kFileOperation:
      return "Error opening, closing, or renaming a file.  Original may be renamed!";
    case ErrorCode::kUsage:
      break;
  }
  return {};
}

// The handle decides before the name, so a name passed for a standard stream is ignored.
std::string NameOf(platform::Handle handle, std::string_view name) {
  if (handle == platform::StandardInput()) return "standard input";
  if (handle == platform::StandardOutput()) return "standard output";
  return name.empty() ? "a file" : std::string(name);
}

// Counts calls of SayLine, not line ends in the text: the usage report puts out five lines, two of
// them empty, and adds 3. Two readings that differ show that a line was ended in between.
std::size_t linesSaid = 0;

}  // namespace

void SayLine(std::string_view text) {
  ++linesSaid;
  std::string line(text);
  line += platform::kConsoleLineEnd;
  platform::ConsoleWrite(line);
}

std::size_t LinesSaid() { return linesSaid; }

void SayUsageReport() {
  // Banner line 2 and the usage line end in a line end of their own, so an
  // empty line follows each.
  SayLine(kBannerLine1);
  SayLine(std::string(kBannerLine2) + std::string(platform::kConsoleLineEnd));
  SayLine(std::string(kUsageLine) + std::string(platform::kConsoleLineEnd));
}

void ReportError(ErrorCode code, std::string_view note, std::string_view hint) {
  // The views are copied into the error, since what they point to, such as the local text in
  // CheckFileStatus, is gone once the stack unwinds.
  throw RunError{code, std::string(note), std::string(hint)};
}

void EndWithReport(const RunError& error) {
  const ErrorCode code = error.code;
  const std::string& noteText = error.note;
  const std::string& hint = error.hint;
  SayUsageReport();
  if (code != ErrorCode::kUsage) {
    text::BoundedString<79> message(MessageOf(code));
    SayLine("Error encountered:");
    SayLine(message.view());
  }
  if (!noteText.empty()) platform::WarnOnErrorOutput(noteText);
  if (!hint.empty()) platform::WarnOnErrorOutput(hint);
  // For code 7 the note from CheckFileStatus already tells of a file failure, so no second line is
  // added; another code gets one when a failure is pending after the report.
  if (platform::FileStatusSet() && code != ErrorCode::kFileOperation) platform::WarnOnErrorOutput(FailureLine());
  // A report that could not be written still ends with its code; a failed
  // usage report is a failed run, not a success.
  int exitCode = static_cast<int>(code);
  // With a failure pending, code 0 becomes 7, while code 3 stays 3.
  if (platform::FileStatusSet() && code == ErrorCode::kUsage) exitCode = static_cast<int>(ErrorCode::kFileOperation);
  platform::Terminate(exitCode);
}

void CheckFileStatus() {
  // The fixed report says a file operation failed; the line after it, on
  // standard error, says which.
  std::string detail = FailureLine();
  // Taking the status also clears it: SayLine prints nothing while a failure is pending, so the
  // report that follows the throw would be lost.
  if (platform::TakeFileStatus() != 0) ReportError(ErrorCode::kFileOperation, detail);
}

void EndWithoutFiles() {
  if (!platform::FileStatusSet()) platform::Terminate(0);
  const std::string detail = FailureLine();
  if (platform::IsBrokenPipe(platform::TakeFileStatus())) platform::EndBySignal(platform::kBrokenPipeSignal);
  platform::WarnOnErrorOutput(detail);
  platform::Terminate(static_cast<int>(ErrorCode::kFileOperation));
}

std::string FailureLine(std::string_view name) {
  const platform::PendingFailure failure = platform::FileStatusFailure();
  const std::string file = NameOf(failure.handle, name);
  const std::string reason = ": " + failure.reason;
  switch (failure.op) {
    // With nothing pending the read wording is built all the same; CheckFileStatus makes the line
    // on each call and drops it when the status is 0.
    case platform::FileOp::kNone:
    case platform::FileOp::kRead:
      return "listhop: cannot read " + file + reason;
    case platform::FileOp::kWrite:
      return "listhop: cannot write " + file + reason;
    case platform::FileOp::kClose:
      return "listhop: cannot close " + file + reason;
    case platform::FileOp::kStopped:
      return "listhop: stopped by " + SignalName(platform::StopSignal());
    case platform::FileOp::kLeaseBroken:
      return InUseLine(file);
    case platform::FileOp::kOutOfMemory:
      return "listhop: out of memory while rewriting a list";
  }
  return "listhop: cannot read " + file + reason;
}

std::string InUseLine(std::string_view path) {
  return "listhop: " + std::string(path) +
         " is in use: another program opened it for writing; it is left as it is, run listhop again later";
}

std::string SignalName(int signal) {
  switch (platform::KindOfSignal(signal)) {
    case platform::SignalKind::kSigint:
      return "SIGINT";
    case platform::SignalKind::kSigterm:
      return "SIGTERM";
    case platform::SignalKind::kSighup:
      return "SIGHUP";
    case platform::SignalKind::kSigpipe:
      return "SIGPIPE";
    case platform::SignalKind::kCtrlC:
      return "Ctrl-C";
    case platform::SignalKind::kCtrlBreak:
      return "Ctrl-Break";
    case platform::SignalKind::kConsoleClosed:
      return "the closing of the console";
    case platform::SignalKind::kBrokenPipe:
      return "a broken pipe";
    // This kind has no name, so the text falls back to the number: 99 would read "signal 99".
    case platform::SignalKind::kOther:
      break;
  }
  return "signal " + std::to_string(signal);
}

}  // namespace listhop::report
