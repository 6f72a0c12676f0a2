/*
 * Checks where the column test for a file entry's header line draws its limits, and how such a
 * line is put together again. Both tests run a table of named cases, many of them made from one
 * sample header by a small change. IsEntryHeader answers yes or no for a line, while RebuildHeader
 * writes into a text::Line that the caller owns, which is then compared as a whole.
 */
#include "reformat/entry_header.h"

#include <gtest/gtest.h>

#include <string>

namespace listhop::reformat {
namespace {

//                        1         2         3
//               1234567890123456789012345678901234
const std::string kHeader = "FOOBAR.ZIP        512  04-10-96  Handy tool";

// `column` counts from 1 and must lie within the line, since the index isn't checked: column 26
// changes line[25], the first hyphen of the date. The line comes by value, so kHeader stays as it
// is.
std::string With(std::string line, std::size_t column, char c) {
  line[column - 1] = c;
  return line;
}

// The size is judged loosely: a "$" or "-" passes where a comma doesn't. With the date one column
// right, column 26 holds the 4 of "04" instead of a hyphen.
TEST(EntryHeaderTest, EachTestFailingByOneCharacter) {
  struct Case {
    const char* name;
    std::string line;
    bool header;
  } cases[] = {
      {"a header", kHeader, true},
      {"31 characters", kHeader.substr(0, 31), true},
      {"30 characters", kHeader.substr(0, 30), false},
      {"space in column 1", With(kHeader, 1, ' '), false},
      {"control code in column 1", With(kHeader, 1, '\x1f'), false},
      {"code 33 in column 1", With(kHeader, 1, '!'), true},
      {"code 255 in column 1", With(kHeader, 1, '\xff'), true},
      {"blank in column 21", "FOOBAR.ZIP       512   04-10-96  Handy tool", false},
      {"size of seven spaces", kHeader.substr(0, 14) + std::string(7, ' ') + kHeader.substr(21), false},
      {"comma in the size", "FOOBAR.ZIP      1,512  04-10-96  Handy tool", false},
      {"eight digits from column 14", "FOOBAR.ZIP   12345678  04-10-96  Handy tool", true},
      {"signed size", "FOOBAR.ZIP       -512  04-10-96  Handy tool", true},
      {"hex size", "FOOBAR.ZIP       $1FF  04-10-96  Handy tool", true},
      {"column 26 not a hyphen", With(kHeader, 26, '/'), false},
      {"column 29 not a hyphen", With(kHeader, 29, '/'), false},
      {"column 22 not a space", With(kHeader, 22, 'x'), false},
      {"column 23 not a space", With(kHeader, 23, 'x'), false},
      {"other date columns unread", "FOOBAR.ZIP        512  xx-xx-xx  Handy tool", true},
      {"date one column right", "FOOBAR.ZIP        512   04-10-96  Handy tool", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsEntryHeader(c.line), c.header) << c.name;
}

// Columns 1 to 31 are kept, columns 32 and 33 become spaces whatever they held, and the cleaned
// text from column 34 follows. So "Handy" starting in column 32 loses its first two letters.
TEST(EntryHeaderTest, Rebuild) {
  struct Case {
    const char* name;
    std::string line;
    std::string rebuilt;
  } cases[] = {
      {"description cleaned", "FOOBAR.ZIP        512  04-10-96  Handy   tool\t",
       "FOOBAR.ZIP        512  04-10-96  Handy tool"},
      {"31 characters", kHeader.substr(0, 31), kHeader.substr(0, 31) + "  "},
      {"32 characters", kHeader.substr(0, 31) + "x", kHeader.substr(0, 31) + "  "},
      {"starts in column 33 loses one", "FOOBAR.ZIP        512  04-10-96 Handy",
       "FOOBAR.ZIP        512  04-10-96  andy"},
      {"starts in column 32 loses two", "FOOBAR.ZIP        512  04-10-96Handy", "FOOBAR.ZIP        512  04-10-96  ndy"},
      {"description of nothing", "FOOBAR.ZIP        512  04-10-96  | \xc4\xc4 |  ",
       "FOOBAR.ZIP        512  04-10-96  "},
      {"columns 1 to 31 untouched", With(With(kHeader, 2, '\x01'), 4, '\xb3').substr(0, 31) + "\xb3\xb3\xb3x",
       With(With(kHeader, 2, '\x01'), 4, '\xb3').substr(0, 31) + "  x"},
  };
  for (const Case& c : cases) {
    // Old text in the result shows that the rebuild replaces it and doesn't append to it.
    text::Line rebuilt("left over");
    RebuildHeader(c.line, rebuilt);
    EXPECT_EQ(rebuilt.view(), c.rebuilt) << c.name;
  }
}

}  // namespace
}  // namespace listhop::reformat
