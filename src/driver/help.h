// The information requests --help and --version, and the note for a
// wildcard that the shell has already expanded.
#pragma once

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

}  // namespace listhop::driver
