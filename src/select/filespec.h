// Turns the first parameter into a full search pattern and its directory.
#pragma once

#include <string>
#include <string_view>

namespace listhop::select {

struct FileSpecification {
  std::string FileSpec;  // full path; wildcards only in the last component
  std::string FileDir;   // full directory path, ending in the separator
  // The directory as it is opened: for a relative name, relative to the
  // current directory (never a path built from the current directory's
  // name, which another user may change under it); else FileDir.
  std::string OpenDir;
};

// Empty means every file here; a directory means every file in it. Where
// the current directory has no name to be read (deeper than the system's
// longest path), a relative name is shown relative, from "./".
FileSpecification NormalizeSpec(std::string_view parameter);

// A relative path with "." components removed and ".." taking the
// component before it, as written; a leading ".." stays.
std::string CleanRelative(std::string_view path);

// A full path: the current directory goes before a relative text, then "."
// and ".." components are removed as written, left to right. ".." right
// below the root removes only itself. Empty for a relative text when the
// current directory cannot be read.
std::string ExpandPath(std::string_view path);

struct SplitParts {
  std::string directory;  // through the last separator
  std::string name;       // the rest
};
SplitParts SplitPath(std::string_view path);

}  // namespace listhop::select
