#include "reformat/reformat_file.h"

#include "reformat/append_continuation.h"
#include "reformat/entry_header.h"
#include "reformat/text_line.h"
#include "reformat/wrap_once.h"

namespace listhop::reformat {

void ReformatFile(dos::TextFile& input, dos::TextFile& output, const Settings& settings) {
  bool firstLine = true;
  bool inEntry = false;
  text::Line pending;
  do {
    text::Line line = ReadTextLine(input);
    if (inEntry && !line.empty() && line.At(1) == ' ') {
      AppendContinuation(line, pending, settings.NoStrip);
    } else {
      if (!firstLine) WriteTextLine(output, pending.view());
      inEntry = IsEntryHeader(line);
      if (inEntry) {
        pending = RebuildHeader(line);
      } else {
        pending = line;
      }
    }
    // Wrapping after every join keeps an entry's pending text within the
    // margin, so an entry may have any number of continuation lines.
    while (inEntry && pending.size() > settings.RightMargin) pending = WrapOnce(output, pending, settings);
    firstLine = false;
  } while (!AtEndOfText(input));
  WriteTextLine(output, pending.view());
}

}  // namespace listhop::reformat
