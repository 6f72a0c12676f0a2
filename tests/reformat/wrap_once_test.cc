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
