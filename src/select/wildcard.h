// Matches a file name against the last component of a file specification.
#pragma once

#include <string_view>

namespace listhop::select {

// "*" matches any run of characters, "?" exactly one; ASCII letters match
// regardless of case. A pattern ending in ".*" also matches a name with no
// dot, so "*.*" matches every name.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace listhop::select
