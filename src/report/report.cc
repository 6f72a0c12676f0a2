#include "report/report.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/file_status.h"
#include "platform/services.h"
#include "text/bounded_string.h"

namespace listhop::report {

namespace {

const std::string_view kBannerLine1 = "Listhop v1.10 - Free DOS utility: PCBoard filelist offline reformatter.";
const std::string_view kBannerLine2 = "Released 2026-12-22. Copyright (c) 2026 the Listhop developers.";
const std::string_view kUsageLine = "Usage:  Listhop file(s)_to_wrap [prepipe[:postpipe]] (1..79, default = 1:1)";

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

// Read by the pass's worker threads when a failure is described.
std::mutex namesMutex;
std::map<dos::Handle, std::string> handleNames;

std::string NameOf(dos::Handle handle) {
  if (handle == dos::StandardInput()) return "standard input";
  if (handle == dos::StandardOutput()) return "standard output";
  std::lock_guard lock(namesMutex);
  auto found = handleNames.find(handle);
  return found != handleNames.end() ? found->second : "a file";
}

std::size_t linesSaid = 0;

}  // namespace

void SayLine(std::string_view text) {
  ++linesSaid;
  std::string line(text);
  line += dos::kConsoleLineEnd;
  dos::ConsoleWrite(line);
}

std::size_t LinesSaid() { return linesSaid; }

void SayUsageReport() {
  // Banner line 2 and the usage line end in a line end of their own, so an
  // empty line follows each.
  SayLine(kBannerLine1);
  SayLine(std::string(kBannerLine2) + std::string(dos::kConsoleLineEnd));
  SayLine(std::string(kUsageLine) + std::string(dos::kConsoleLineEnd));
}

void ReportError(ErrorCode code, std::string_view note, std::string_view hint) {
  // Taken before the report is written, which may fail on its own.
  const std::string noteText(note);
  SayUsageReport();
  if (code != ErrorCode::kUsage) {
    text::BoundedString<79> message(MessageOf(code));
    SayLine("Error encountered:");
    SayLine(message.view());
  }
  if (!noteText.empty()) dos::WarnOnErrorOutput(noteText);
  if (!hint.empty()) dos::WarnOnErrorOutput(hint);
  if (dos::FileStatusSet() && code != ErrorCode::kFileOperation) dos::WarnOnErrorOutput(FailureLine());
  // A report that could not be written still ends with its code; a failed
  // usage report is a failed run, not a success.
  int exitCode = static_cast<int>(code);
  if (dos::FileStatusSet() && code == ErrorCode::kUsage) exitCode = static_cast<int>(ErrorCode::kFileOperation);
  dos::Terminate(exitCode);
}

void CheckFileStatus() {
  // The fixed report says a file operation failed; the line after it, on
  // standard error, says which.
  std::string detail = FailureLine();
  if (dos::TakeFileStatus() != 0) ReportError(ErrorCode::kFileOperation, detail);
}

void EndWithoutFiles() {
  if (!dos::FileStatusSet()) dos::Terminate(0);
  const std::string detail = FailureLine();
  if (dos::IsBrokenPipe(dos::TakeFileStatus())) dos::EndBySignal(dos::kBrokenPipeSignal);
  dos::WarnOnErrorOutput(detail);
  dos::Terminate(static_cast<int>(ErrorCode::kFileOperation));
}

void NameHandle(dos::Handle handle, std::string name) {
  std::lock_guard lock(namesMutex);
  handleNames[handle] = std::move(name);
}

void ForgetHandle(dos::Handle handle) {
  std::lock_guard lock(namesMutex);
  handleNames.erase(handle);
}

std::string FailureLine() {
  const dos::PendingFailure failure = dos::FileStatusFailure();
  const std::string reason = ": " + failure.reason;
  switch (failure.op) {
    case dos::FileOp::kNone:
    case dos::FileOp::kRead:
      return "listhop: cannot read " + NameOf(failure.handle) + reason;
    case dos::FileOp::kWrite:
      return "listhop: cannot write " + NameOf(failure.handle) + reason;
    case dos::FileOp::kClose:
      return "listhop: cannot close " + NameOf(failure.handle) + reason;
    case dos::FileOp::kStopped:
      return "listhop: stopped by " + SignalName(dos::StopSignal());
    case dos::FileOp::kLeaseBroken:
      return InUseLine(NameOf(failure.handle));
    case dos::FileOp::kOutOfMemory:
      return "listhop: out of memory while rewriting a list";
  }
  return "listhop: cannot read " + NameOf(failure.handle) + reason;
}

std::string InUseLine(std::string_view path) {
  return "listhop: " + std::string(path) +
         " is in use: another program opened it for writing; it is left as it is, run listhop again later";
}

std::string SignalName(int signal) {
  switch (dos::KindOfSignal(signal)) {
    case dos::SignalKind::kSigint:
      return "SIGINT";
    case dos::SignalKind::kSigterm:
      return "SIGTERM";
    case dos::SignalKind::kSighup:
      return "SIGHUP";
    case dos::SignalKind::kSigpipe:
      return "SIGPIPE";
    case dos::SignalKind::kCtrlC:
      return "Ctrl-C";
    case dos::SignalKind::kCtrlBreak:
      return "Ctrl-Break";
    case dos::SignalKind::kConsoleClosed:
      return "the closing of the console";
    case dos::SignalKind::kBrokenPipe:
      return "a broken pipe";
    case dos::SignalKind::kOther:
      break;
  }
  return "signal " + std::to_string(signal);
}

}  // namespace listhop::report
