// Rewrites every list of the work list in place, one after the other.
#pragma once

#include "platform/services.h"
#include "reformat/entry_settings.h"
#include "select/work_list.h"

namespace listhop::replace {

// For each list of `dir`: writes the new list to the work file, gives it
// the list's owner, mode, attributes and stamp, syncs it, and swaps it in
// under the list's name, which never stands empty. A failed step takes back
// what was made for that list and ends the run with code 7; a stop signal
// does the same at the next safe point and ends the run by the signal. A
// file that is no list (a program or an archive, a text without a file
// entry, UTF-8 text) is left as it was, and so is a list that another
// program holds or writes, for the next run; the total line counts the
// lists rewritten or found already new.
void ProcessFiles(const platform::Directory& dir, select::WorkList& workList, const reformat::Settings& settings);

}  // namespace listhop::replace
