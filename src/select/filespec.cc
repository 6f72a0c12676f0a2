/*
 * Resolves the search parameter as text, asking the system only whether it is a directory and what
 * the current directory is. NormalizeSpec completes the parameter to a pattern, then follows two
 * routes: CleanRelative yields the directory to open for a relative name, ExpandPath the full
 * path. SplitPath cuts both results at the last kSep, so it relies on the two having written their
 * separators as kSep.
 */
#include "select/filespec.h"

#include <vector>

#include "platform/services.h"

namespace listhop::select {

namespace {

const char kSep = platform::kPathSeparator;

}  // namespace

FileSpecification NormalizeSpec(std::string_view parameter) {
  std::string text(parameter);
  if (text.empty()) text = "*.*";
  if (!platform::NamesDirectoryByForm(text) && platform::IsDirectory(text)) text += kSep;
  if (platform::NamesDirectoryByForm(text)) text += "*.*";
  std::string openDir;
  std::string shownRelative;
  if (platform::FromCurrentDirectory(text)) {
    const SplitParts relative = SplitPath(CleanRelative(text));
    openDir = relative.directory.empty() ? std::string(".") : relative.directory;
    shownRelative = relative.directory.empty() ? std::string(".") + kSep : relative.directory;
    shownRelative += relative.name;
  }
  std::string full = ExpandPath(text);
  if (full.empty()) full = shownRelative;
  if (full.empty()) return {};
  SplitParts parts = SplitPath(full);
  // A relative "*.lst" in /srv/lists keeps "." here, while FileDir becomes "/srv/lists/".
  if (openDir.empty()) openDir = parts.directory;
  return {parts.directory + parts.name, parts.directory, openDir};
}

std::string CleanRelative(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !platform::IsSeparator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    // "a/../../b" gives "../b": the first ".." removes "a", the second finds nothing to remove and
    // is kept.
    if (component == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!component.empty() && component != ".") {
      kept.push_back(component);
    }
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += kSep;
    out += kept[i];
  }
  // An empty result gets no separator: "a/../" would otherwise become "/", the root.
  if (!out.empty() && !path.empty() && platform::IsSeparator(path.back())) out += kSep;
  return out;
}

std::string ExpandPath(std::string_view path) {
  // Without the current directory a relative name means nothing: taking
  // it from the root would rewrite lists the user never named.
  const std::string full = platform::AnchorPath(path);
  if (full.empty()) return {};
  const std::size_t root = platform::RootLength(full);
  std::string out = full.substr(0, root);
  for (char& c : out) {
    if (platform::IsSeparator(c)) c = kSep;
  }
  // The components after the root, left to right; every separator is
  // written as kSep. "." goes, ".." takes the component before it, never
  // the root; a doubled separator stays.
  std::size_t start = root;
  // A separator at the end leaves an empty last component, which resets this: "/a/b/../" gives
  // "/a/", but "/a/b/.." gives "/a".
  bool lastWasDot = false;
  while (start <= full.size()) {
    std::size_t end = start;
    while (end < full.size() && !platform::IsSeparator(full[end])) ++end;
    const std::string_view component = std::string_view(full).substr(start, end - start);
    const bool last = end == full.size();
    lastWasDot = component == "." || component == "..";
    if (component == "..") {
      if (out.size() > root) {
        // The separator at the end goes first, so that the search finds the one before the last
        // component: "/a/b/" is cut to "/a/". The cut never goes below the root's length.
        out.pop_back();
        const std::size_t previous = out.rfind(kSep);
        out.resize(previous == std::string::npos || previous + 1 < root ? root : previous + 1);
      }
    } else if (component != ".") {
      out += component;
      if (!last) out += kSep;
    }
    start = end + 1;
  }
  // "/a/." and "/a/b/.." name the directory itself, without a separator.
  if (lastWasDot && out.size() > root && out.back() == kSep) out.pop_back();
  if (out.empty()) out += kSep;
  return out;
}
SplitParts SplitPath(std::string_view path) {
  std::size_t cut = path.rfind(kSep);
  std::size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  return {std::string(path.substr(0, nameStart)), std::string(path.substr(nameStart))};
}

}  // namespace listhop::select
