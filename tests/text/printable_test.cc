#include "text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace listhop::text {
namespace {

using namespace std::string_literals;

TEST(PrintableTest, ControlAndFormatCharactersShowAsQuestionMarks) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"/srv/bbs/DIR1.LST", "/srv/bbs/DIR1.LST"},
      {"a\x1b[31mred\nx.lst", "a?[31mred?x.lst"},
      {"\0\x1f\x7f"s, "???"},
      {"tab\there\r", "tab?here?"},
      // C1 controls: a lone byte 0x80 to 0x9F (0x9B starts a terminal
      // command), or U+0080 to U+009F in UTF-8; other bytes beyond ASCII stay.
      {" ~\x80\xb3\xff", " ~?\xb3\xff"},
      {"a\x9b"
       "31mred",
       "a?31mred"},
      {"a\xc2\x9b"
       "31m\xc2\x85",
       "a?31m?"},
      {"\xc3\x9b\xe2\x80\x9b\xc2\xa0", "\xc3\x9b\xe2\x80\x9b\xc2\xa0"},
      {"", ""},
      // Marks that reorder or hide what follows: a right-to-left override
      // would show "a\u202Etsl.exe" as "aexe.lst".
      {"a\xe2\x80\xae"
       "tsl.exe",
       "a?tsl.exe"},
      {"\xe2\x80\x8b"
       "x\xe2\x81\xa6"
       "y\xef\xbb\xbf"
       "z",
       "?x?y?z"},
      {"line\xe2\x80\xa8"
       "end",
       "line?end"},
      {"\xc2\xad"
       "soft",
       "?soft"},
      {"\xf3\xa0\x80\x81tag", "?tag"},
      // A lead byte cut short stays; the lone C1 byte after it does not.
      {"\xe2\x80x", "\xe2?x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace listhop::text
