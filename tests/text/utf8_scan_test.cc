#include "text/utf8_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace listhop::text {
namespace {

// What the scan makes of some bytes, whole and cut in two at every place:
// a sequence may end one block and go on in the next.
TEST(Utf8ScanTest, Table) {
  const std::string ascii(40, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    bool utf8;  // valid, and beyond ASCII
  } cases[] = {
      {"empty", "", false},
      {"ASCII only", ascii + "\r\n", false},
      {"two bytes", ascii + "Caf\xc3\xa9 f\xc3\xbcr Stra\xc3\x9f" + "en" + ascii, true},
      {"three bytes, a box line", "\xe2\x94\x80\xe2\x94\x80", true},
      {"four bytes", "\xf0\x9f\x98\x80", true},
      {"code page 437 letters", "Caf\x82 f\x81r", false},
      {"code page 437 box line", "\xc4\xc4\xc4\xc4", false},
      {"cut at the end", ascii + "\xc3", false},
      {"overlong", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"lead byte F5", "\xf5\x80\x80\x80", false},
      {"valid, then a stray continuation", "\xc3\xa9" + ascii + "\xa9", false},
      // Long runs of ASCII are looked at many bytes at a time: the cuts put
      // the byte between them at every place within such a step.
      {"a stray continuation deep in ASCII", ascii + ascii + ascii + "\xa9" + ascii + ascii, false},
      {"two bytes deep in ASCII", ascii + ascii + ascii + "\xc3\xa9" + ascii + ascii, true},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      Utf8Scan scan;
      ScanUtf8(scan, c.bytes.data(), cut);
      ScanUtf8(scan, c.bytes.data() + cut, c.bytes.size() - cut);
      EXPECT_EQ(IsUtf8WithMultiByte(scan), c.utf8) << c.what << ", cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace listhop::text
