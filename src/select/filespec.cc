#include "select/filespec.h"

#include "dos/services.h"

namespace listhop::select {

namespace {

const char kSep = dos::kPathSeparator;

bool EndsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && std::string_view(text).substr(text.size() - tail.size()) == tail;
}

}  // namespace

FileSpecification NormalizeSpec(std::string_view parameter) {
  std::string text(parameter);
  if (text.empty()) text = "*.*";
  if (text.back() != kSep && dos::IsDirectory(text)) text += kSep;
  if (text.back() == kSep) text += "*.*";
  std::string full = ExpandPath(text);
  if (full.empty()) return {};
  SplitParts parts = SplitPath(full);
  return {parts.directory + parts.name, parts.directory};
}

std::string ExpandPath(std::string_view path) {
  std::string full;
  if (!dos::IsAbsolutePath(path)) {
    // Without the current directory a relative name means nothing: taking
    // it from the root would rewrite lists the user never named.
    full = dos::CurrentDirectory();
    if (!dos::IsAbsolutePath(full)) return {};
    if (full.back() != kSep) full += kSep;
  }
  full += path;

  const std::string dot = std::string(1, kSep) + ".";
  const std::string dotDot = dot + ".";
  std::string out;
  out.reserve(full.size());
  for (std::size_t i = 0; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != kSep) {
      out += full[i];
      continue;
    }
    // A component ends here.
    if (EndsWith(out, dotDot)) {
      out.resize(out.size() - dotDot.size());
      std::size_t previous = out.rfind(kSep);
      out.resize(previous == std::string::npos ? 0 : previous);
    } else if (EndsWith(out, dot)) {
      out.resize(out.size() - dot.size());
    }
    if (i < full.size()) out += kSep;
  }
  if (out.empty()) out += kSep;
  return out;
}

SplitParts SplitPath(std::string_view path) {
  std::size_t cut = path.rfind(kSep);
  std::size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  return {std::string(path.substr(0, nameStart)), std::string(path.substr(nameStart))};
}

}  // namespace listhop::select
