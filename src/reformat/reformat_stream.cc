#include "reformat/reformat_stream.h"

#include "reformat/append_continuation.h"
#include "reformat/clean_description.h"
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
  // A line with tabs, control codes or codes above 168 is read for
  // cleaning from a copy in which those that cleaning drops are spaces.
  char cleanedBytes[256];
  auto takeUnusual = [&cleanedBytes](const char* at, text::Mask128 other, text::Mask128 spaces,
                                     text::ClassifiedLine& line) {
    const std::size_t taken = TakeUnusualLineAt(at, other, spaces, line);
    if (taken != 0) CleanUnusual(line, cleanedBytes);
    return taken;
  };
  // The first line is read whatever the input holds: an empty list comes
  // out as one empty line.
  bool atStart = true;
  // The input's position while lines are taken classified, which keeps it
  // in a register; set back before the input is read any other way.
  std::size_t pos = input.pos;
  std::size_t limit = ClassifiedLinesLimit(input);
  for (;;) {
    // The common line is taken with its bytes classified, which spares
    // most of the loops over them below; any other goes the general way.
    // A line taken so is never past the input's end: the end is looked
    // for only where that fails.
    text::ClassifiedLine classified;
    bool isClassified = TakeLineClassifiedAt(input.buffer, pos, limit, classified, takeUnusual);
    std::string_view line = classified.text;
    if (!isClassified) {
      input.pos = pos;
      if (!atStart && AtEndOfText(input)) break;
      line = ReadTextLine(input);
      pos = input.pos;
      limit = ClassifiedLinesLimit(input);
    }
    atStart = false;
    if (inEntry && !line.empty() && line[0] == ' ') {
      if (!isClassified || !AppendShortContinuation(classified, pending, settings.NoStrip))
        AppendContinuation(line, pending, settings.NoStrip);
    } else {
      if (inEntry) WriteTextLine(output, pending, pending.size());
      inEntry = IsEntryHeader(line);
      if (inEntry) {
        input.fileEntry = true;
        if (!isClassified || !RebuildShortHeader(classified, pending)) RebuildHeader(line, pending);
      } else {
        WriteTextLine(output, line);
      }
    }
    // Wrapping after every join keeps an entry's pending text within the
    // margin, so an entry may have any number of continuation lines.
    while (inEntry && pending.size() > settings.RightMargin) WrapOnce(output, pending, settings);
  }
  if (inEntry) WriteTextLine(output, pending, pending.size());
}

}  // namespace listhop::reformat
