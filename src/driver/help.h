// The information requests --help and --version, and the hints for words
// that were meant otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace listhop::driver {

// A single parameter "--help", "-h" or "--version" prints what it asks for
// on standard output and ends the process; any other parameters return.
void AnswerInformationRequest(const std::vector<std::string_view>& parameters);

// True when the first two of more than two parameters, or the second of
// exactly two, name existing files: the words an unquoted wildcard turns
// into. Never in filter mode. Called when those parameters have been refused.
bool LooksLikeExpandedWildcard(const std::vector<std::string_view>& parameters);

extern const std::string_view kQuoteWildcardNote;

// A line for standard error when the parameters hold a mistake of another
// kind than the report names: an option Listhop does not have ("-v",
// "--margin", "--", "-help"), or more than two words, as
// "find -exec listhop {} +" gives. Empty when there is none. Words that name
// existing files are not taken for options.
std::string MistakeHint(const std::vector<std::string_view>& parameters);

// Where "\" separates directories (Windows) and a parameter holds a quote,
// which no file name there does: the line that says how the "\" before a
// closing quote kept the quote. Empty elsewhere.
std::string KeptQuoteHint(const std::vector<std::string_view>& parameters);

// The line after the reason of a refused run that says how the words were
// probably meant: a quote kept by the "\" before it (Windows), the prefix
// given before the file specification, or a wildcard that the shell has
// expanded. Empty when none of these fits.
std::string ParameterHint(const std::vector<std::string_view>& parameters);

}  // namespace listhop::driver
