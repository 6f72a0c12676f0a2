#include "driver/help.h"

#include <filesystem>
#include <system_error>

#include "dos/file_status.h"
#include "dos/services.h"
#include "driver/report.h"

namespace listhop::driver {

const std::string_view kQuoteWildcardNote =
    "listhop: the shell seems to have expanded a wildcard; quote it, as in: listhop '*.lst'";

namespace {

constexpr std::string_view kHelpLines[] = {
    "  file(s)_to_wrap   a list, a directory, or a wildcard in quotes ('*.lst');",
    "                    \"-\" reads one list from standard input and writes it",
    "                    reformatted to standard output, touching no file",
    "  prepipe:postpipe  spaces before and after the \"|\" of continuation lines,",
    "                    each 1 to 78; the margin less the prefix must be 44 or more",
    "Environment:  MARGIN   right margin, 47 to 125 (default 78)",
    "              NOSTRIP  \"true\" keeps the info lines (\"Uploaded by: \" and others)",
    "Exit status:  0 done, 1 prefix too wide for the margin, 2 bad prefix number,",
    "              3 no file found, 7 a file operation failed, 203 out of memory",
    "See listhop(1) for the details.",
};

bool NamesExistingFile(std::string_view parameter) {
  std::error_code error;
  // A dangling symbolic link is a name the shell expands too.
  return !parameter.empty() && std::filesystem::exists(std::filesystem::symlink_status(parameter, error));
}

[[noreturn]] void EndInformation() {
  dos::Terminate(dos::FileStatusSet() ? static_cast<int>(ErrorCode::kFileOperation) : 0);
}

}  // namespace

void AnswerInformationRequest(const std::vector<std::string_view>& parameters) {
  if (parameters.size() != 1) return;
  if (parameters[0] == "--help" || parameters[0] == "-h") {
    SayUsageReport();
    for (std::string_view line : kHelpLines) SayLine(line);
    EndInformation();
  }
  if (parameters[0] == "--version") {
    SayLine("listhop " LISTHOP_VERSION);
    EndInformation();
  }
}

bool LooksLikeExpandedWildcard(const std::vector<std::string_view>& parameters) {
  // "-" asks for filter mode; the words after it are a mistake of another kind.
  if (!parameters.empty() && parameters[0] == "-") return false;
  if (parameters.size() > 2) return NamesExistingFile(parameters[0]) && NamesExistingFile(parameters[1]);
  return parameters.size() == 2 && NamesExistingFile(parameters[1]);
}

}  // namespace listhop::driver
