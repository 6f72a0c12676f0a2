/*
 * Answers the information requests and words hints for command lines that look mistaken.
 * AnswerInformationRequest prints and ends the process, while the hint functions only build a
 * string and leave its use to the caller. They share the tests in the unnamed namespace, where a
 * word that names an existing file is not taken for an option. The answers therefore depend on the
 * files present as well as on the words.
 */
#include "driver/help.h"

#include "driver/read_settings.h"
#include "platform/file_status.h"
#include "platform/services.h"
#include "report/report.h"

namespace listhop::driver {

using report::EndWithoutFiles;
using report::ErrorCode;
using report::SayLine;
using report::SayUsageReport;

const std::string_view kQuoteWildcardNote =
    "listhop: the shell seems to have expanded a wildcard; quote it, as in: listhop '*.lst'";

namespace {

// The limits are spelt out as text, so a change to the constants that enforce them must be made
// here too.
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

// The information requests, spelt exactly so: "-help", "-H" and "--HELP"
// are no options of listhop.
bool IsInformationRequest(std::string_view word) { return word == "--help" || word == "-h" || word == "--version"; }

// A dangling symbolic link is a name the shell expands too.
bool NamesExistingFile(std::string_view parameter) {
  return !parameter.empty() && platform::NameExists(std::string(parameter));
}

// A lone "-" is too short to count, and "-5:1" fails because a letter or a second "-" must follow.
// The file test comes last, so the disk is asked only about words that already look like options.
bool IsOptionLike(std::string_view word) {
  if (word.size() < 2 || word[0] != '-') return false;
  const char second = word[1];
  return (second == '-' || (second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z')) &&
         !NamesExistingFile(word);
}

std::string Lower(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The hint for `option`, at `index` among `parameters`.
std::string OptionHint(const std::vector<std::string_view>& parameters, std::size_t index) {
  const std::string_view option = parameters[index];
  if (option == "--") {
    return "listhop: listhop takes no \"--\": give the list first (a name that begins with \"-\" as ./NAME)";
  }
  const std::size_t letters = option.find_first_not_of('-');
  // A word of dashes alone, such as "---", has no letters to find; `substr` would throw on npos.
  const std::string word = letters == std::string_view::npos ? std::string() : Lower(option.substr(letters));
  const std::string start = "listhop: there is no option " + std::string(option);
  if (word.starts_with("margin") || word == "m" || word == "w" || word.starts_with("width")) {
    // 60 is only a sample. "--margin=70" puts 70 into the line, and "--margin 70" takes it from
    // the next word; "--margin=" has nothing after the sign, so it also looks at the next word.
    std::string value = "60";
    std::size_t equals = option.find('=');
    if (equals != std::string_view::npos && equals + 1 < option.size()) {
      value = option.substr(equals + 1);
    } else if (index + 1 < parameters.size() && !parameters[index + 1].empty() && parameters[index + 1][0] >= '0' &&
               parameters[index + 1][0] <= '9') {
      value = parameters[index + 1];
    }
    return start + "; the margin is set in the environment: MARGIN=" + value + " listhop FILE";
  }
  // Reached when the request stands among other words, since AnswerInformationRequest has already
  // ended the run for a lone one.
  if (IsInformationRequest(option)) {
    return "listhop: " + std::string(option) + " is answered only as the one parameter: listhop " + std::string(option);
  }
  if (word.starts_with("nostrip") || word.starts_with("no-strip")) {
    return start + "; info lines are kept through the environment: NOSTRIP=true listhop FILE";
  }
  return start + ", see listhop --help";
}

}  // namespace

void AnswerInformationRequest(const std::vector<std::string_view>& parameters) {
  if (parameters.size() != 1 || !IsInformationRequest(parameters[0])) return;
  if (parameters[0] != "--version") {
    SayUsageReport();
    for (std::string_view line : kHelpLines) SayLine(line);
    // The help text relies on this call not returning; otherwise the version line would follow it.
    EndWithoutFiles();
  }
  SayLine("listhop " LISTHOP_VERSION);
  EndWithoutFiles();
}

bool LooksLikeExpandedWildcard(const std::vector<std::string_view>& parameters) {
  // "-" asks for filter mode; the words after it are a mistake of another kind.
  if (!parameters.empty() && parameters[0] == "-") return false;
  // An unquoted *.lst may arrive as a.lst b.lst c.lst, so both leading words must be files. With
  // just two words the first is expected to be a file, and only the second, where a prefix such as
  // 31:1 belongs, tells an expansion apart.
  if (parameters.size() > 2) return NamesExistingFile(parameters[0]) && NamesExistingFile(parameters[1]);
  return parameters.size() == 2 && NamesExistingFile(parameters[1]);
}

std::string MistakeHint(const std::vector<std::string_view>& parameters) {
  // The first option-like word decides, ahead of the word count: "-v a b" gets the option hint,
  // not the one about three words, unless a file is named -v.
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (IsOptionLike(parameters[i])) return OptionHint(parameters, i);
  }
  if (parameters.size() <= 2) return {};
  return "listhop: " + std::to_string(parameters.size()) +
         " words given; listhop takes one list, directory or quoted wildcard and a prefix. For many lists: "
         "find DIR -type f -iname '*.lst' -print0 | xargs -0 -r -I{} listhop {}";
}

std::string KeptQuoteHint(const std::vector<std::string_view>& parameters) {
  // Where "\" separates directories (Windows), a "\" before the closing
  // quote keeps the quote in the parameter: "D:\My Lists\" 31:1 arrives as
  // one parameter, D:\My Lists" 31:1. No file name there holds a quote.
  if (!platform::IsSeparator('\\')) return {};
  for (std::string_view parameter : parameters) {
    if (parameter.find('"') != std::string_view::npos) {
      return "listhop: the parameter " + std::string(parameter) +
             " holds a quote: a \"\\\" just before a closing quote keeps the quote; end the path without "
             "it (\"D:\\My Lists\") or double it (\"D:\\My Lists\\\\\")";
    }
  }
  return {};
}

std::string ParameterHint(const std::vector<std::string_view>& parameters) {
  std::string keptQuote = KeptQuoteHint(parameters);
  if (!keptQuote.empty()) return keptQuote;
  if (parameters.size() == 2 && parameters[0] != "-") {
    text::Line pre(" "), post(" ");
    std::uint8_t length = 0;
    // `pre`, `post` and `length` are scratch; only the verdicts matter. "31:1 a.lst" is taken as
    // swapped, whereas "5 6" is not, as both words read as prefixes.
    if (ParsePipes(parameters[0], pre, post, length) && !ParsePipes(parameters[1], pre, post, length)) {
      // Quoted as the shell in use takes it: cmd.exe knows no single quotes.
      const std::string quote = platform::IsSeparator('\\') ? "\"" : "'";
      std::string spec(parameters[1]);
      if (spec.find_first_of("*? ") != std::string::npos) spec = quote + spec + quote;
      return "listhop: the file specification comes first, the prefix second: listhop " + spec + " " +
             std::string(parameters[0]);
    }
  }
  return LooksLikeExpandedWildcard(parameters) ? std::string(kQuoteWildcardNote) : std::string();
}

}  // namespace listhop::driver
