// Matches a file name against the last component of a file specification,
// as DOS matches names.
#pragma once

#include <string>
#include <string_view>

namespace listhop::select {

// Dots and blanks at the end of the pattern are dropped, as Windows and
// DOS drop them from a name. Then the name and the pattern split at their
// last dot into a base and an extension (empty without a dot), and each
// part of the pattern matches the same part of the name: there "*" matches
// the rest of the part, "?" any one character or nothing at the part's
// end, and letters match regardless of case, as the file system folds it
// (platform::FoldedName, which also says what one character is). A base of the
// pattern that holds a dot splits again, and so on. So "*" takes the names
// without an extension, "*.*" every name, "DIR??.LST" takes "DIR.LST" but
// not "DIR123.LST", and "*.B.LST" takes "A.B.LST" but not "A.LST".
bool MatchesWildcard(std::string_view pattern, std::string_view name);
// The same for a pattern and a name that platform::FoldedName has folded.
bool MatchesFolded(std::u32string_view pattern, std::u32string_view name);

// Whether `pattern` holds "*" or "?".
bool HasWildcard(std::string_view pattern);

}  // namespace listhop::select
