// Wildcard matching over arbitrary bytes.
//
// The input is a pattern and a name split at the first NUL; without a NUL
// it is matched against itself, which must always succeed. Short pairs must
// agree with a plain model of DOS matching (each part padded to one width,
// "*" turned into "?" to its end, "?" taking anything but a character
// beyond the name, ASCII letters in either case); long ones only must
// finish, which the run's -timeout watches.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "reference.h"
#include "select/wildcard.h"

namespace {

using listhop::fuzz::Escaped;

constexpr std::size_t kModelLength = 64;
constexpr int kBeyond = -1;  // a place past the end of a name's part
constexpr int kAny = -2;     // "?"

int Fold(char c) {
  const int u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? u - 32 : u;
}

// One part of a pattern against the same part of a name, both laid out
// over one width that is wider than either.
bool RefPart(std::string_view pattern, std::string_view name) {
  const std::size_t width = std::max(pattern.size(), name.size()) + 1;
  std::vector<int> wanted(width, kBeyond), got(width, kBeyond);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') {
      std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(i), wanted.end(), kAny);
      break;
    }
    wanted[i] = pattern[i] == '?' ? kAny : Fold(pattern[i]);
  }
  for (std::size_t i = 0; i < name.size(); ++i) got[i] = Fold(name[i]);
  for (std::size_t i = 0; i < width; ++i) {
    if (wanted[i] != kAny && wanted[i] != got[i]) return false;
  }
  return true;
}

bool RefWildcard(std::string_view pattern, std::string_view name) {
  const std::size_t p = pattern.rfind('.'), n = name.rfind('.');
  const std::string_view patternBase = pattern.substr(0, p), nameBase = name.substr(0, n);
  const std::string_view patternExtension = p == std::string_view::npos ? "" : pattern.substr(p + 1);
  const std::string_view nameExtension = n == std::string_view::npos ? "" : name.substr(n + 1);
  return RefPart(patternBase, nameBase) && RefPart(patternExtension, nameExtension);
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
