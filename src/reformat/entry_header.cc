#include "reformat/entry_header.h"

#include "reformat/clean_description.h"
#include "text/read_whole_number.h"

namespace listhop::reformat {

bool IsEntryHeader(const text::Line& line) {
  return line.size() > 30 && line.At(1) > 32 && text::ReadWholeNumber(line.view().substr(14, 7)).ok() &&
         line.At(26) == '-' && line.At(29) == '-' && line.At(22) == ' ' && line.At(23) == ' ';
}

text::Line RebuildHeader(const text::Line& line) {
  text::Line header(line.view().substr(0, 31));
  header.Append("  ");
  if (line.size() > 33) header.Append(CleanDescription(line.view().substr(33)).view());
  return header;
}

}  // namespace listhop::reformat
