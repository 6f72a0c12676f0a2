// Rewrites every list of the work list in place, one after the other.
#pragma once

#include "dos/services.h"
#include "reformat/settings.h"
#include "select/filespec.h"
#include "select/work_list.h"

namespace listhop::replace {

// For each list: writes the new list to the work file, gives it the list's
// owner, mode and stamp, syncs it, and swaps it in under the list's name,
// which never stands empty. Any failed step ends the run with code 7. A
// file that holds a NUL byte is no list and is left as it was; the total
// line counts the lists replaced.
void ProcessFiles(const dos::Directory& dir, const select::FileSpecification& spec, select::WorkList& workList,
                  const reformat::Settings& settings);

}  // namespace listhop::replace
