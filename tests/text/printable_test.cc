#include "text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace listhop::text {
namespace {

using namespace std::string_literals;

TEST(PrintableTest, ControlBytesShowAsQuestionMarks) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"/srv/bbs/DIR1.LST", "/srv/bbs/DIR1.LST"},
      {"a\x1b[31mred\nx.lst", "a?[31mred?x.lst"},
      {"\0\x1f\x7f"s, "???"},
      {"tab\there\r", "tab?here?"},
      {" ~\x80\xb3\xff", " ~\x80\xb3\xff"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace listhop::text
