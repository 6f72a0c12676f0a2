// Wildcard matching over arbitrary bytes.
//
// The input is a pattern and a name split at the first NUL; without a NUL
// it is matched against itself, which must succeed unless it ends in a
// dot or a blank. Short pairs must
// agree with a plain model of DOS matching (the pattern's dots and blanks
// at its end dropped; each part padded to one width, "*" turned into "?" to
// its end, "?" taking anything but a character beyond the name, ASCII
// letters in either case; a pattern base with a dot split again), where a
// character is a well-formed UTF-8 sequence or else one byte; long ones
// only must finish, which the run's -timeout watches.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reference.h"
#include "select/wildcard.h"

namespace {

using listhop::fuzz::Escaped;

constexpr std::size_t kModelLength = 64;
constexpr long kBeyond = -1;  // a place past the end of a name's part
constexpr long kAny = -2;     // "?"

// The characters of `text`, each as its bytes folded into one number: a
// sequence that Unicode's table of well-formed UTF-8 allows, or one byte.
std::vector<long> Characters(std::string_view text) {
  struct Form {
    unsigned char lead0, lead1, second0, second1;
    int length;
  };
  static const Form kForms[] = {{0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
                                {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
                                {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4}};
  std::vector<long> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    int length = 1;
    for (const Form& f : kForms) {
      if (b(i) < f.lead0 || b(i) > f.lead1 || i + f.length > text.size()) continue;
      bool ok = b(i + 1) >= f.second0 && b(i + 1) <= f.second1;
      for (int k = 2; ok && k < f.length; ++k) ok = b(i + k) >= 0x80 && b(i + k) <= 0xBF;
      if (ok) length = f.length;
    }
    long value = 0;
    for (int k = 0; k < length; ++k) value = value * 256 + b(i + k);
    if (length == 1 && value >= 'a' && value <= 'z') value -= 32;
    out.push_back(value + (length == 1 ? 0 : 1L << 40));
    i += length;
  }
  return out;
}

using Text = std::vector<long>;

// One part of a pattern against the same part of a name, both laid out
// over one width that is wider than either.
bool RefPart(const Text& pattern, const Text& name) {
  const std::size_t width = std::max(pattern.size(), name.size()) + 1;
  std::vector<long> wanted(width, kBeyond), got(width, kBeyond);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') {
      std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(i), wanted.end(), kAny);
      break;
    }
    wanted[i] = pattern[i] == '?' ? kAny : pattern[i];
  }
  std::copy(name.begin(), name.end(), got.begin());
  for (std::size_t i = 0; i < width; ++i) {
    if (wanted[i] != kAny && wanted[i] != got[i]) return false;
  }
  return true;
}

// Base and extension, split at the last dot.
void Split(const Text& text, Text& base, Text& extension, bool& dotted) {
  const auto dot = std::find(text.rbegin(), text.rend(), '.');
  dotted = dot != text.rend();
  base.assign(text.begin(), dotted ? dot.base() - 1 : text.end());
  extension.assign(dotted ? dot.base() : text.end(), text.end());
}

bool RefParts(const Text& pattern, const Text& name) {
  Text patternBase, patternExtension, nameBase, nameExtension;
  bool patternDotted, nameDotted;
  Split(pattern, patternBase, patternExtension, patternDotted);
  Split(name, nameBase, nameExtension, nameDotted);
  if (!RefPart(patternExtension, nameExtension)) return false;
  if (std::find(patternBase.begin(), patternBase.end(), '.') == patternBase.end()) {
    return RefPart(patternBase, nameBase);
  }
  return RefParts(patternBase, nameBase);
}

bool RefWildcard(std::string_view pattern, std::string_view name) {
  while (!pattern.empty() && (pattern.back() == '.' || pattern.back() == ' ')) pattern.remove_suffix(1);
  return RefParts(Characters(pattern), Characters(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) {
    // Dots and blanks at the end of a pattern are dropped; a name that ends
    // in neither is the same read as a pattern.
    const bool plainEnd = bytes.empty() || (bytes.back() != '.' && bytes.back() != ' ');
    FUZZ_CHECK(!plainEnd || listhop::select::MatchesWildcard(bytes, bytes), Escaped(bytes));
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
