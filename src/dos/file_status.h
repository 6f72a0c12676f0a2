// The one pending outcome of the text-file operations. A failure replaces the
// pending code; a success leaves it. While a code is pending, text reads and
// writes (the console's too) do nothing; open, create, close, rename and
// delete still run.
#pragma once

namespace listhop::dos {

void SetFileStatus(int code);
bool FileStatusSet();
// Reads the pending code and clears it.
int TakeFileStatus();

}  // namespace listhop::dos
