// The run from start to exit.
#pragma once

#include <string_view>
#include <vector>

namespace listhop::driver {

// Checks the parameters, reads the settings, and rewrites every matching
// list, or with "-" reformats standard input to standard output. Ends the
// process.
[[noreturn]] void Run(const std::vector<std::string_view>& parameters);

}  // namespace listhop::driver
