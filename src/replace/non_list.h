// A file that turned out not to be a text list while it was read.
#pragma once

#include <string>

#include "dos/services.h"
#include "dos/text_file.h"

namespace listhop::replace {

// Ends the progress line of `listName`, closes both files, removes the work
// file `dstName` and says on standard error why the file was left as it
// was. A failure to close or remove stops the run with code 7.
void LeaveNonList(const dos::Directory& dir, const std::string& listName, const std::string& dstName,
                  dos::TextFile& listFile, dos::TextFile& dstFile);

}  // namespace listhop::replace
