#include "select/wildcard.h"

#include "platform/services.h"

namespace listhop::select {

namespace {

struct Parts {
  std::u32string_view base;
  std::u32string_view extension;
};

Parts Split(std::u32string_view text) {
  const std::size_t dot = text.rfind(U'.');
  if (dot == std::u32string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

// One part: a "*" takes what is left of the name's part, whatever follows
// it in the pattern; a "?" takes one character where one is left.
bool MatchesPart(std::u32string_view pattern, std::u32string_view name) {
  std::size_t n = 0;
  for (char32_t p : pattern) {
    if (p == U'*') return true;
    if (p == U'?') {
      if (n < name.size()) ++n;
    } else if (n < name.size() && name[n] == p) {
      ++n;
    } else {
      return false;
    }
  }
  return n == name.size();
}

// The parts from the last dot on, one after the other: while the pattern's
// base holds a dot, it and the name's base split again at their last dot,
// so that "*.B.LST" takes "A.B.LST" and not "A.LST". A base without a dot
// matches the whole base of the name, dots and all ("*.LST" takes
// "A.B.LST").
bool MatchesParts(std::u32string_view pattern, std::u32string_view name) {
  const Parts p = Split(pattern), n = Split(name);
  if (!MatchesPart(p.extension, n.extension)) return false;
  if (p.base.find(U'.') == std::u32string_view::npos) return MatchesPart(p.base, n.base);
  return MatchesParts(p.base, n.base);
}

std::u32string_view TrimmedPattern(std::u32string_view pattern) {
  while (!pattern.empty() && (pattern.back() == U'.' || pattern.back() == U' ')) pattern.remove_suffix(1);
  return pattern;
}

}  // namespace

bool MatchesFolded(std::u32string_view pattern, std::u32string_view name) {
  return MatchesParts(TrimmedPattern(pattern), name);
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  return MatchesFolded(platform::FoldedName(pattern), platform::FoldedName(name));
}

bool HasWildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

}  // namespace listhop::select
