#include "reformat/entry_header.h"

#include "reformat/clean_description.h"
#include "text/read_whole_number.h"

namespace listhop::reformat {

// Columns count from 1 here, as in the description above.
bool IsEntryHeader(std::string_view line) {
  auto at = [line](std::size_t column) { return static_cast<unsigned char>(line[column - 1]); };
  return line.size() > 30 && at(1) > 32 && at(26) == '-' && at(29) == '-' && at(22) == ' ' && at(23) == ' ' &&
         text::ReadWholeNumber(line.substr(14, 7)).ok();
}

void RebuildHeader(std::string_view line, text::Line& header) {
  header.Assign(line.substr(0, 31));
  header.Append(' ');
  header.Append(' ');
  if (line.size() > 33) AppendCleaned(line.substr(33), header, false);
}

}  // namespace listhop::reformat
