#include "reformat/wrap_once.h"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_file.h"

namespace listhop::reformat {
namespace {

struct Wrapped {
  std::string written;
  std::string returned;
};

Wrapped Wrap(const std::string& text, const Settings& settings) {
  testing::MemoryFile out;
  text::Line rest(text);
  WrapOnce(out.file, rest, settings);
  std::string written = out.Contents();
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
  return {written.substr(0, written.size() - 2), std::string(rest.view())};
}

std::string A(std::size_t n) { return std::string(n, 'a'); }

TEST(WrapOnceTest, BreakCases) {
  const Settings m50 = testing::MakeSettings(50);
  struct Case {
    const char* name;
    std::string text;
    std::string written;
    std::string returned;
  } cases[] = {
      {"space at M + 1 is dropped", A(50) + " bbb", A(50), " | bbb"},
      {"hyphen at M + 1 starts the tail", A(50) + "-bbb", A(50), " | -bbb"},
      {"hyphen at M ends the line", A(49) + "-cbbb", A(49) + "-", " | cbbb"},
      {"space at M", A(49) + " xy", A(49), " | xy"},
      {"highest break wins", A(40) + " bbbbb-cccxxxxx", A(40) + " bbbbb-", " | cccxxxxx"},
      {"hard cut after M", A(60), A(50), " | " + A(10)},
      {"prefix is never split", " | " + A(60), " | " + A(47), " | " + A(13)},
      {"hyphen right after the prefix", " | -" + A(60), " | -", " | " + A(60)},
  };
  for (const Case& c : cases) {
    Wrapped w = Wrap(c.text, m50);
    EXPECT_EQ(w.written, c.written) << c.name;
    EXPECT_EQ(w.returned, c.returned) << c.name;
    EXPECT_LE(w.written.size(), 50u) << c.name;
  }
}

// One space or hyphen in a long word, at every position from 1 to M + 1:
// the search, which looks at sixteen positions at a time, takes it exactly
// when it stands after the prefix, at block edges and margins alike.
TEST(WrapOnceTest, LoneBreakAtEveryPosition) {
  struct Layout {
    int margin, pre, post;
  } layouts[] = {{47, 1, 1}, {78, 31, 1}, {125, 40, 40}, {125, 1, 1}, {64, 15, 1}};
  for (const Layout& l : layouts) {
    const std::size_t m = static_cast<std::size_t>(l.margin);
    const std::size_t p = static_cast<std::size_t>(l.pre + 1 + l.post);
    const std::string prefix =
        std::string(static_cast<std::size_t>(l.pre), ' ') + "|" + std::string(static_cast<std::size_t>(l.post), ' ');
    for (char mark : {' ', '-'}) {
      for (std::size_t b = 1; b <= m + 1; ++b) {
        std::string text = A(m + 10);
        text[b - 1] = mark;
        std::string written = text.substr(0, m);  // a hard cut
        std::string tail = text.substr(m);
        if (b > p) {
          written = text.substr(0, mark == '-' && b <= m ? b : b - 1);
          tail = mark == '-' && b > m ? text.substr(m) : text.substr(b);
        }
        Wrapped w = Wrap(text, testing::MakeSettings(l.margin, l.pre, l.post));
        ASSERT_EQ(w.written, written) << "margin " << m << ", prefix " << p << ", '" << mark << "' at " << b;
        ASSERT_EQ(w.returned, prefix + tail) << "margin " << m << ", prefix " << p << ", '" << mark << "' at " << b;
      }
    }
  }
}

TEST(WrapOnceTest, LongFirstWordOfAHeader) {
  const std::string header = "FOOBAR.ZIP        512  04-10-96  " + std::string(60, 'w');
  // A short prefix lets the break fall on column 33: the date line alone.
  Wrapped narrow = Wrap(header, testing::MakeSettings(80, 1, 1));
  EXPECT_EQ(narrow.written, header.substr(0, 32));
  EXPECT_EQ(narrow.returned, " | " + std::string(60, 'w'));
  // A prefix of 33 or more stops the search above column 33: a hard cut.
  Wrapped wide = Wrap(header, testing::MakeSettings(80, 33, 1));
  EXPECT_EQ(wide.written, header.substr(0, 80));
  EXPECT_EQ(wide.returned, std::string(33, ' ') + "| " + header.substr(80));
}

}  // namespace
}  // namespace listhop::reformat
