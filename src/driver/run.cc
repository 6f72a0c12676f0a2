#include "driver/run.h"

#include <memory>

#include "dos/services.h"
#include "dos/text_file.h"
#include "driver/help.h"
#include "driver/report.h"
#include "driver/settings.h"
#include "reformat/reformat_file.h"
#include "replace/process_files.h"
#include "select/filespec.h"
#include "select/work_list.h"

namespace listhop::driver {

namespace {

constexpr std::string_view kFilterParameter = "-";

// One list from standard input to standard output; no file is touched.
[[noreturn]] void RunFilter(const reformat::Settings& settings) {
  auto input = std::make_unique<dos::TextFile>();
  auto output = std::make_unique<dos::TextFile>();
  dos::Attach(*input, dos::StandardInput());
  dos::Attach(*output, dos::StandardOutput());
  reformat::ReformatFile(*input, *output, settings);
  dos::FlushBuffer(*output);
  CheckFileStatus();
  dos::Terminate(0);
}

// Names from an unquoted wildcard get the usual report and one hint more.
std::string_view WildcardNote(const std::vector<std::string_view>& parameters) {
  return LooksLikeExpandedWildcard(parameters) ? kQuoteWildcardNote : std::string_view();
}

}  // namespace

void Run(const std::vector<std::string_view>& parameters) {
  dos::StartProcess();
  AnswerInformationRequest(parameters);
  if (parameters.size() != 1 && parameters.size() != 2) ReportError(ErrorCode::kUsage, WildcardNote(parameters));
  // In filter mode standard output carries the list, so reports go aside.
  const bool filter = parameters[0] == kFilterParameter;
  if (filter) dos::ConsoleUseErrorOutput();

  reformat::Settings settings;
  settings.NoStrip = NoStripFromEnvironment();
  settings.RightMargin = ReadMargin();
  if (parameters.size() == 2) {
    std::uint8_t prefixLength = 0;
    if (!ParsePipes(parameters[1], settings.PrePipe, settings.PostPipe, prefixLength)) {
      ReportError(ErrorCode::kBadPrefixNumber, WildcardNote(parameters));
    }
    if (static_cast<int>(settings.RightMargin) - static_cast<int>(prefixLength) < reformat::kLeastTextWidth) {
      ReportError(ErrorCode::kMarginTooNarrow);
    }
  }
  if (filter) RunFilter(settings);

  select::FileSpecification spec = select::NormalizeSpec(parameters[0]);
  dos::Directory dir;
  if (!dos::OpenDirectory(spec.FileDir, dir)) ReportError(ErrorCode::kNoFilesFound);
  select::WorkList workList = select::CollectFiles(dir, spec);
  replace::ProcessFiles(dir, workList, settings);
  // A total line that could not be written fails the run too.
  CheckFileStatus();
  dos::Terminate(0);
}

}  // namespace listhop::driver
