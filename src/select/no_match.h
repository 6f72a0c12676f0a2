// Why a file specification found no list: the line for standard error that
// goes with error 3.
#pragma once

#include <string>
#include <string_view>

#include "platform/services.h"
#include "select/filespec.h"

namespace listhop::select {

// `dir` is the directory of `spec`, opened or not; `parameter` the first
// parameter as given. The text begins with "listhop: ".
std::string NoMatchReason(const platform::Directory& dir, const FileSpecification& spec, std::string_view parameter);
// The line for a directory of `spec` that could not be read, for `failure`.
std::string CannotReadReason(const FileSpecification& spec, std::string_view failure);

}  // namespace listhop::select
