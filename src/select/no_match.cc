#include "select/no_match.h"

namespace listhop::select {

namespace {

// The directory as the user writes it: without the separator at its end,
// unless it is the root.
std::string Shown(const std::string& directory) {
  if (directory.size() > dos::RootLength(directory) && directory.back() == dos::kPathSeparator) {
    return directory.substr(0, directory.size() - 1);
  }
  return directory;
}

bool HasWildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

// Why the one file that `name` names was not taken.
std::string NotTaken(const dos::Directory& dir, const std::string& name, const std::string& full) {
  switch (dos::KindOf(dir, name)) {
    case dos::FileKind::kNone:
      return full + ": no such file or directory";
    case dos::FileKind::kLink:
      return full + " is a symbolic link: lists are taken as regular files only";
    case dos::FileKind::kHidden:
      return full + " is hidden or a system file: such files are never taken";
    case dos::FileKind::kDirectory:
    case dos::FileKind::kOther:
      return full + " is not a regular file: lists are taken as regular files only";
    case dos::FileKind::kRegular:
      break;
  }
  if (dos::kDotNamesHidden && name[0] == '.') return full + " begins with a dot: such files are never taken";
  return full + " bears the name of a work file of listhop: never taken as a list";
}

}  // namespace

std::string NoMatchReason(const dos::Directory& dir, const FileSpecification& spec, std::string_view parameter) {
  if (spec.FileDir.empty()) {
    return "listhop: the current directory cannot be read, so " + std::string(parameter) + " names no file";
  }
  const std::string shownDir = Shown(spec.FileDir);
  if (dir.handle == dos::kNoHandle) {
    if (dir.missing) return "listhop: " + shownDir + ": no such directory";
    return CannotReadReason(spec, dir.failure);
  }
  const std::string pattern = spec.FileSpec.substr(spec.FileDir.size());
  if (HasWildcard(pattern) || pattern.empty()) {
    return "listhop: no regular file in " + shownDir + " matches " + pattern;
  }
  return "listhop: " + NotTaken(dir, pattern, spec.FileSpec);
}

std::string CannotReadReason(const FileSpecification& spec, std::string_view failure) {
  return "listhop: cannot read directory " + Shown(spec.FileDir) + ": " + std::string(failure);
}

}  // namespace listhop::select
