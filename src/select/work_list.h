// Collects every list that matches the file specification, before any is
// changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"
#include "select/filespec.h"
#include "text/work_names.h"

namespace listhop::select {

struct FileNode {
  std::string Name;  // FileDir and the found name, whole
};
using WorkList = std::vector<FileNode>;

// The names of the two work files, never collected, in any letter case.
using text::kDstWorkName;
using text::kTmpWorkName;
// Whether `name` is one of them, as the file system folds case.
bool IsWorkName(std::string_view name);

// The regular files in `dir` that match, sorted by platform::NameBefore; no
// dotfile, link, directory, device or work file. A name without wildcards
// takes the file the system opens for it (platform::OpenedName) where there is
// one. Prints the count line, or ends the run with error 3 when nothing
// matches.
WorkList CollectFiles(const platform::Directory& dir, const FileSpecification& spec);

}  // namespace listhop::select
