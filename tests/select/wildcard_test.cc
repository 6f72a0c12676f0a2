#include "select/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace listhop::select {
namespace {

// The names of a board's directory: its lists DIR1 ... without an
// extension, beside its binary list of directories and its settings.
const char* const kBoard[] = {"DIR",      "DIR1",      "DIR12",      "DIR123",      "DIR.LST",
                              "DIR1.LST", "DIR12.LST", "DIR123.LST", "PCBOARD.DAT", "notes.lstx"};

// What a pattern takes of the board's names, in their order.
std::string Taken(const char* pattern) {
  std::string taken;
  for (const char* name : kBoard) {
    if (MatchesWildcard(pattern, name)) taken += (taken.empty() ? "" : " ") + std::string(name);
  }
  return taken;
}

TEST(WildcardTest, BoardDirectory) {
  struct Case {
    const char* pattern;
    const char* taken;
  } cases[] = {
      {"*", "DIR DIR1 DIR12 DIR123"},
      {"*.", "DIR DIR1 DIR12 DIR123"},
      {"*.*", "DIR DIR1 DIR12 DIR123 DIR.LST DIR1.LST DIR12.LST DIR123.LST PCBOARD.DAT notes.lstx"},
      {"DIR?", "DIR DIR1"},
      {"DIR??.LST", "DIR.LST DIR1.LST DIR12.LST"},
      {"DIR?.LST", "DIR.LST DIR1.LST"},
      {"dir*", "DIR DIR1 DIR12 DIR123"},
      {"DIR*.*", "DIR DIR1 DIR12 DIR123 DIR.LST DIR1.LST DIR12.LST DIR123.LST"},
      {"*.lst", "DIR.LST DIR1.LST DIR12.LST DIR123.LST"},
      {"*.L??", "DIR.LST DIR1.LST DIR12.LST DIR123.LST"},
      {"*.LST?", "DIR.LST DIR1.LST DIR12.LST DIR123.LST notes.lstx"},
      // What follows a "*" in its part is never looked at.
      {"DIR*9.LST", "DIR.LST DIR1.LST DIR12.LST DIR123.LST"},
      {"????????.???", "DIR DIR1 DIR12 DIR123 DIR.LST DIR1.LST DIR12.LST DIR123.LST PCBOARD.DAT"},
      {"dir1.lst", "DIR1.LST"},
      {"PCBOARD", ""},
      {"DIR1?", "DIR1 DIR12"},
  };
  for (const Case& c : cases) EXPECT_EQ(Taken(c.pattern), c.taken) << c.pattern;
}

TEST(WildcardTest, OtherNames) {
  // Windows folds letters beyond ASCII as its file systems do; POSIX only
  // a to z.
#ifdef _WIN32
  const bool beyondAscii = true;
#else
  const bool beyondAscii = false;
#endif
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.L??", "a.l", true},
      {"*.L??", "a.ls", true},
      {"*.L??", "a.lst", true},
      {"*.L??", "a.lstx", false},
      {"DIR?.?", "DIR", true},
      {"?IR", "IR", false},
      // The last dot splits, and a name that begins with one has an empty base.
      {"*.lst", "a.b.lst", true},
      {"A.*", "a.b.lst", false},
      {"A.B.*", "a.b.lst", true},
      {"*.lst", ".lst", true},
      {"*", ".lst", false},
      {"*", "", true},
      {"\xc3\xbc*.lst", "\xc3\xbcn\xc3\xaf.lst", true},
      {"\xc3\x9cN\xc3\x8f.LST", "\xc3\xbcn\xc3\xaf.lst", beyondAscii},
      // Dots and blanks at the end of a pattern are dropped, as Windows
      // drops them from a name.
      {"*.LST.", "a.lst", true},
      {"*.LST..", "a.lst", true},
      {"*.LST. .", "a.lst", true},
      {"*.LST ", "a.lst", true},
      {"DIR1.LST ", "DIR1.LST", true},
      {"*.LST.", "a", false},
      {"*.", "a.lst", false},
      {"*.", "a", true},
      // A base that holds a dot is matched part by part from the right.
      {"*.B.LST", "A.B.LST", true},
      {"*.B.LST", "A.LST", false},
      {"*.B.LST", "A.C.LST", false},
      {"*.B.LST", "X.A.B.LST", true},
      {"A.*.LST", "A.B.LST", true},
      {"A.*.LST", "B.B.LST", false},
      {"*.*.LST", "A.LST", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// "?" takes one character: a UTF-8 one on POSIX, whatever its length, and
// a byte that is part of no UTF-8 character alone; one UTF-16 unit on
// Windows, which a character beyond U+FFFF takes two of.
TEST(WildcardTest, QuestionMarkTakesOneCharacter) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"?.lst", "\xc3\xa9.lst", true},
      {"DIR?.LST", "DIR\xc3\xa9.LST", true},
      {"DIR?.LST", "DIR\xc3\xa9\xc3\xa9.LST", false},
      {"?x.lst", "\xe2\x82\xacx.lst", true},
#ifdef _WIN32
      {"?x.lst", "\xf0\x9f\x98\x80x.lst", false},
#else
      {"?x.lst", "\xf0\x9f\x98\x80x.lst", true},
      // Bytes that are no UTF-8 (a POSIX name may hold any): one character
      // each, and a sequence cut short takes nothing after it.
      {"?.lst", "\xff.lst", true},
      {"?.lst", "\xff\xfe.lst", false},
      {"?a.lst",
       "\xc3"
       "a.lst",
       true},
      {"?.lst", "\xe2\x82.lst", false},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

}  // namespace
}  // namespace listhop::select
