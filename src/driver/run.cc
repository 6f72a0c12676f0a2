#include "driver/run.h"

#include <memory>

#include "driver/help.h"
#include "driver/read_settings.h"
#include "platform/services.h"
#include "platform/text_file.h"
#include "reformat/reformat_file.h"
#include "replace/lock_directory.h"
#include "replace/process_files.h"
#include "report/report.h"
#include "select/filespec.h"
#include "select/no_match.h"
#include "select/work_list.h"

namespace listhop::driver {

using report::ErrorCode;
using report::ReportError;
using report::SayLine;
using report::SayUsageReport;

namespace {

constexpr std::string_view kFilterParameter = "-";

// One list from standard input to standard output; no file is touched. A
// reader that goes away ends the run as it ends any writer in a pipeline;
// another failure is one line on standard error, with code 7.
[[noreturn]] void RunFilter(const reformat::Settings& settings) {
  auto input = std::make_unique<platform::TextFile>();
  auto output = std::make_unique<platform::TextFile>();
  platform::Attach(*input, platform::StandardInput());
  platform::Attach(*output, platform::StandardOutput());
  reformat::ReformatFile(*input, *output, settings);
  platform::FlushBuffer(*output);
  report::EndWithoutFiles();
}

// The run; a failure throws report::RunError.
[[noreturn]] void RunStages(const std::vector<std::string_view>& parameters) {
  platform::StartProcess();
  AnswerInformationRequest(parameters);
  // A mistake of another kind than the report names is the one line on
  // standard error; words that were probably meant otherwise get one hint
  // more after the reason. The report and the exit code stay as they are.
  const std::string hint = MistakeHint(parameters);
  const bool optionGiven = !hint.empty() && parameters.size() <= 2;
  const std::string meant = ParameterHint(parameters);
  if (parameters.size() != 1 && parameters.size() != 2) ReportError(ErrorCode::kUsage, hint, meant);
  // In filter mode standard output carries the list, so reports go aside.
  const bool filter = parameters[0] == kFilterParameter;
  if (filter) platform::ConsoleUseErrorOutput();

  reformat::Settings settings;
  settings.NoStrip = NoStripFromEnvironment();
  settings.RightMargin = ReadMargin();
  // A MARGIN that cannot be used means 78, and a NOSTRIP that is not
  // exactly "true" strips the info lines: the run says so.
  for (const std::string& warning : {NoStripWarning(), UnusableMarginWarning()}) {
    if (!warning.empty()) platform::WarnOnErrorOutput(warning);
  }
  if (parameters.size() == 2) {
    std::uint8_t prefixLength = 0;
    if (!ParsePipes(parameters[1], settings.PrePipe, settings.PostPipe, prefixLength)) {
      if (optionGiven) ReportError(ErrorCode::kBadPrefixNumber, hint);
      ReportError(ErrorCode::kBadPrefixNumber, BadPipesReason(parameters[1]), meant);
    }
    if (static_cast<int>(settings.RightMargin) - static_cast<int>(prefixLength) < reformat::kLeastTextWidth) {
      ReportError(ErrorCode::kMarginTooNarrow,
                  optionGiven ? hint : NarrowMarginReason(parameters[1], settings.RightMargin, prefixLength));
    }
  }
  if (filter) RunFilter(settings);
  // An option word names no file, so nothing would be found.
  if (optionGiven) ReportError(ErrorCode::kNoFilesFound, hint);
  // Nor does a parameter that kept a quote, where no name holds one.
  const std::string keptQuote = KeptQuoteHint(parameters);
  if (!keptQuote.empty()) ReportError(ErrorCode::kNoFilesFound, keptQuote);

  select::FileSpecification spec = select::NormalizeSpec(parameters[0]);
  platform::Directory dir;
  dir.path = spec.FileDir;
  if (!platform::OpenDirectory(spec.OpenDir, dir)) {
    ReportError(ErrorCode::kNoFilesFound, select::NoMatchReason(dir, spec, parameters[0]));
  }
  replace::LockDirectory(dir);
  select::WorkList workList = select::CollectFiles(dir, spec);
  replace::ProcessFiles(dir, workList, settings);
  // A total line that could not be written fails the run too.
  report::CheckFileStatus();
  platform::Terminate(0);
}

}  // namespace

void Run(const std::vector<std::string_view>& parameters) {
  try {
    RunStages(parameters);
  } catch (const report::RunError& error) {
    report::EndWithReport(error);
  }
}

}  // namespace listhop::driver
