#include "reformat/entry_header.h"

#include <cstdint>
#include <cstring>

#include "reformat/clean_description.h"
#include "text/byte_block.h"
#include "text/read_whole_number.h"

namespace listhop::reformat {

namespace {

// Columns 15 to 21 of a line of 31 or more hold blanks, then digits up to
// column 21: the size field as lists write it, which ReadWholeNumber reads
// without error. Tested with no loop over it.
bool IsPlainSize(std::string_view line) {
  const text::ByteBlock bytes = text::LoadByteBlock(line.data() + 14);
  const std::uint32_t digits = text::Bits((bytes >= '0') & (bytes <= '9')) & 0x7F;
  const std::uint32_t blanks = text::Bits(bytes == ' ') & 0x7F;
  return digits != 0 && (digits | blanks) == 0x7F && (blanks & (blanks + 1)) == 0;
}

}  // namespace

// Columns count from 1 here, as in the description above.
bool IsEntryHeader(std::string_view line) {
  auto at = [line](std::size_t column) { return static_cast<unsigned char>(line[column - 1]); };
  return line.size() > 30 && at(1) > 32 && at(26) == '-' && at(29) == '-' && at(22) == ' ' && at(23) == ' ' &&
         (IsPlainSize(line) || text::ReadWholeNumber(line.substr(14, 7)).ok());
}

bool RebuildShortHeader(const text::ClassifiedLine& line, text::Line& header) {
  std::memcpy(header.chars, line.text.data(), 32);
  header.chars[31] = ' ';
  header.chars[32] = ' ';
  header.length = 33;
  return AppendCleanedShort(line, SkipLeading(line, 33), header, false);
}

void RebuildHeader(std::string_view line, text::Line& header) {
  header.Assign(line.substr(0, 31));
  header.Append(' ');
  header.Append(' ');
  if (line.size() > 33) AppendCleaned(line.substr(33), header, false);
}

}  // namespace listhop::reformat
