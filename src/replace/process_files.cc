#include "replace/process_files.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/file_status.h"
#include "replace/swap.h"
#include "report/report.h"
#include "text/printable.h"

namespace listhop::replace {

namespace {

[[noreturn]] void EndBySignal(const std::string& line) {
  platform::TakeFileStatus();
  report::SayLine(line);
  platform::EndBySignal(platform::StopSignal());
}

}  // namespace

void ProcessFiles(const platform::Directory& dir, select::WorkList& workList, const reformat::Settings& settings) {
  platform::CatchStopSignals();
  // The buffers for the whole run, not per list.
  std::unique_ptr<Buffers> buffers;
  try {
    buffers = std::make_unique<Buffers>();
  } catch (const std::bad_alloc&) {
    report::ReportError(report::ErrorCode::kFileOperation,
                        "listhop: out of memory before the first list; no list is changed");
  }
  std::size_t count = 0;
  std::vector<std::string> inUse;
  for (select::FileNode& node : workList) {
    if (platform::StopSignal() != 0) EndBySignal("Stopped by " + report::SignalName(platform::StopSignal()) + ".");
    report::CheckFileStatus();
    const std::string listPath = text::Printable(node.Name);
    platform::ConsoleWrite("Wrapping " + listPath);
    const std::size_t linesBefore = report::LinesSaid();
    try {
      if (ReplaceList(dir, node.Name.substr(dir.path.size()), *buffers, settings) != ListFate::kLeftAlone) ++count;
    } catch (const Stopped& stopped) {
      EndBySignal(stopped.line);
    } catch (const Failure& failure) {
      if (!failure.inUse) report::ReportError(report::ErrorCode::kFileOperation, failure.line);
      // A list that another program holds or writes waits for the next
      // run; the others go on, and the run ends with 7 all the same.
      report::SayLine(report::LinesSaid() == linesBefore ? ", in use: left as it is."
                                                         : listPath + " is in use: left as it is.");
      platform::WarnOnErrorOutput(failure.line);
      inUse.push_back(listPath);
    } catch (const std::bad_alloc&) {
      // What the list's replacement made is taken back by now.
      platform::TakeFileStatus();
      report::ReportError(report::ErrorCode::kFileOperation,
                          "listhop: out of memory while rewriting " + listPath + "; it is left as it was");
    }
    node.Name = std::string();
  }
  // Nothing is left to undo: a stop signal from here on ends the run at
  // once, and one noted before ends it now.
  platform::RestoreStopSignals();
  if (platform::StopSignal() != 0) EndBySignal("Stopped by " + report::SignalName(platform::StopSignal()) + ".");
  report::SayLine("Listhopped " + std::to_string(count) + " file(s).");
  if (inUse.empty()) return;
  // A total line that could not be written is the failure to report.
  report::CheckFileStatus();
  std::string named;
  for (const std::string& path : inUse) named += (named.empty() ? "" : ", ") + path;
  report::ReportError(report::ErrorCode::kFileOperation, "listhop: in use, left for the next run: " + named);
}

}  // namespace listhop::replace
