#include "select/no_match.h"

#include "select/wildcard.h"
#include "select/work_list.h"

namespace listhop::select {

namespace {

// The directory as the user writes it: without the separator at its end,
// unless it is the root.
std::string Shown(const std::string& directory) {
  if (directory.size() > platform::RootLength(directory) && directory.back() == platform::kPathSeparator) {
    return directory.substr(0, directory.size() - 1);
  }
  return directory;
}

// Why the one file that `name` names was not taken.
std::string NotTaken(const platform::Directory& dir, const std::string& name, const std::string& full) {
  switch (platform::KindOf(dir, name)) {
    case platform::FileKind::kNone:
      return full + ": no such file or directory";
    case platform::FileKind::kLink:
      return full + " is a symbolic link: lists are taken as regular files only";
    case platform::FileKind::kHidden:
      return full + " is hidden or a system file: such files are never taken";
    case platform::FileKind::kDirectory:
    case platform::FileKind::kOther:
      return full + " is not a regular file: lists are taken as regular files only";
    case platform::FileKind::kRegular:
      break;
  }
  // The checks of the search, on the name the directory lists the file under.
  const std::string opened = platform::OpenedName(dir, name);
  const std::string& listed = opened.empty() ? name : opened;
  if (platform::kDotNamesHidden && listed[0] == '.') return full + " begins with a dot: such files are never taken";
  if (IsWorkName(listed)) return full + " bears the name of a work file of listhop: never taken as a list";
  // A device or a stream that the system opens under a file's name.
  return full + " names no file that its directory lists: lists are taken by their listed names";
}

}  // namespace

std::string NoMatchReason(const platform::Directory& dir, const FileSpecification& spec, std::string_view parameter) {
  if (spec.FileDir.empty()) {
    return "listhop: the current directory cannot be read, so " + std::string(parameter) + " names no file";
  }
  const std::string shownDir = Shown(spec.FileDir);
  if (dir.handle == platform::kNoHandle) {
    if (dir.stop == platform::WalkStop::kUntrustedLink) {
      const std::string owner = platform::UserName(dir.stoppedOwner);
      return "listhop: " + dir.stoppedAt + " is a symbolic link" + (owner.empty() ? "" : " of " + owner) +
             " in a directory that users other than the runner and root may write: it is not followed, as it may "
             "have been put there to lead this run elsewhere; name the directory it leads to instead";
    }
    if (dir.stop == platform::WalkStop::kNotDirectory) return "listhop: " + dir.stoppedAt + ": not a directory";
    if (dir.missing) return "listhop: " + shownDir + ": no such directory";
    if (dir.notDirectory) return "listhop: " + shownDir + ": not a directory";
    return CannotReadReason(spec, dir.failure);
  }
  const std::string pattern = spec.FileSpec.substr(spec.FileDir.size());
  if (HasWildcard(pattern) || pattern.empty()) {
    std::string reason = "listhop: no regular file in " + shownDir + " matches " + pattern;
    // Unlike a shell's "*", such a pattern takes no name with an extension;
    // the dots and blanks at its end are dropped before it is matched.
    std::string_view read = pattern;
    while (!read.empty() && (read.back() == '.' || read.back() == ' ')) read.remove_suffix(1);
    if (read.find('.') == std::string_view::npos) {
      reason += ": a pattern without an extension takes only names without one, *.* takes every name";
    }
    return reason;
  }
  return "listhop: " + NotTaken(dir, pattern, spec.FileSpec);
}

std::string CannotReadReason(const FileSpecification& spec, std::string_view failure) {
  return "listhop: cannot read directory " + Shown(spec.FileDir) + ": " + std::string(failure);
}

}  // namespace listhop::select
