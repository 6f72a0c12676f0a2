// Wildcard matching over arbitrary bytes.
//
// The input is a pattern and a name split at the first NUL; without a NUL
// it is matched against itself, which must always succeed. Short pairs must
// agree with a plain model ("*" any run, "?" one character, ASCII letters
// in either case, and a pattern ending in ".*" also taking a name with no
// dot); long ones only must finish, which the run's -timeout watches.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "reference.h"
#include "select/wildcard.h"

namespace {

using listhop::fuzz::Escaped;

constexpr std::size_t kModelLength = 64;

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// matches[i][j]: pattern from i matches name from j. Filled from the ends.
bool RefMatch(std::string_view pattern, std::string_view name) {
  const std::size_t p = pattern.size(), n = name.size();
  std::vector<std::vector<char>> matches(p + 1, std::vector<char>(n + 1, 0));
  matches[p][n] = 1;
  for (std::size_t i = p; i-- > 0;) {
    for (std::size_t j = n + 1; j-- > 0;) {
      if (pattern[i] == '*') {
        matches[i][j] = matches[i + 1][j] || (j < n && matches[i][j + 1]);
      } else {
        matches[i][j] = j < n && (pattern[i] == '?' || Fold(pattern[i]) == Fold(name[j])) && matches[i + 1][j + 1];
      }
    }
  }
  return matches[0][0] != 0;
}

bool RefWildcard(std::string_view pattern, std::string_view name) {
  if (RefMatch(pattern, name)) return true;
  const bool dotStar = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
  return dotStar && name.find('.') == std::string_view::npos && RefMatch(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) {
    FUZZ_CHECK(listhop::select::MatchesWildcard(bytes, bytes), Escaped(bytes));
    return 0;
  }
  const std::string_view pattern = bytes.substr(0, nul);
  const std::string_view name = bytes.substr(nul + 1);
  const bool got = listhop::select::MatchesWildcard(pattern, name);
  if (pattern.size() <= kModelLength && name.size() <= kModelLength) {
    FUZZ_CHECK(got == RefWildcard(pattern, name), Escaped(pattern) + " vs " + Escaped(name));
  }
  return 0;
}
