// What a rewritten list keeps of the old one: owner and group where
// permitted, permissions, access lists and attributes, and stamps.
#pragma once

#include <string>
#include <vector>

#include "platform/services.h"

namespace listhop::replace {

// Gives the written work file `work` what the list `list` (described by
// `info`, named `listPath` for messages) carries, and puts it on disk.
// Where the owner cannot be kept the set-id bits go. A failure throws
// Failure; an access list that cannot be kept is one: a rewrite never
// widens access. Gives the lines to print once the list is replaced: whose
// it is now, and what was dropped.
std::vector<std::string> CarryOver(platform::Handle work, platform::Handle list, const platform::FileInfo& info,
                                   const std::string& listPath);

}  // namespace listhop::replace
