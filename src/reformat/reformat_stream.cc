#include "reformat/reformat_stream.h"

#include "reformat/append_continuation.h"
#include "reformat/entry_header.h"
#include "reformat/text_line.h"
#include "reformat/wrap_once.h"

namespace listhop::reformat {

void ReformatStream(platform::TextFile& input, platform::TextFile& output, const Settings& settings) {
  // While in an entry, `pending` holds its text not yet written: the header
  // and the continuation lines joined so far. Any other line is written as
  // it was read.
  bool inEntry = false;
  text::Line pending;
  do {
    std::string_view line = ReadTextLine(input);
    if (inEntry && !line.empty() && line[0] == ' ') {
      AppendContinuation(line, pending, settings.NoStrip);
    } else {
      if (inEntry) WriteTextLine(output, pending.view());
      inEntry = IsEntryHeader(line);
      if (inEntry) {
        input.fileEntry = true;
        RebuildHeader(line, pending);
      } else {
        WriteTextLine(output, line);
      }
    }
    // Wrapping after every join keeps an entry's pending text within the
    // margin, so an entry may have any number of continuation lines.
    while (inEntry && pending.size() > settings.RightMargin) WrapOnce(output, pending, settings);
  } while (!AtEndOfText(input));
  if (inEntry) WriteTextLine(output, pending.view());
}

}  // namespace listhop::reformat
