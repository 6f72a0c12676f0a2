/*
 * Feeds whole lists to the reformatting pass as strings and compares the bytes that come out.
 * Fixed lists pin down what ends an entry, what is copied and what is dropped. One test sets an
 * entry alone against the same entry with plain lines behind it. The last test builds random lists
 * with GenerateList, which also records the lines that must survive unchanged, then cuts the
 * output apart with SplitLines to check it line by line.
 */
#include "reformat/reformat_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_file.h"
#include "support/run_listhop.h"

namespace listhop::reformat {
namespace {

using testing::MakeSettings;
using testing::Reformat;

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The FOOBAR entry (tests/fixtures/foobar.lst: a header, a continuation
// line and the next header) against its output at several margins and
// prefixes, in tests/fixtures.
TEST(ReformatFileTest, FoobarEntryAtSeveralMargins) {
  const std::filesystem::path fixtures = LISTHOP_FIXTURES;
  const std::string list = testing::ReadFile(fixtures / "foobar.lst");
  struct Case {
    const char* expected;
    Settings settings;
  } cases[] = {
      {"foobar.78.out", MakeSettings(78)},
      {"foobar.50.out", MakeSettings(50)},
      {"foobar.80.out", MakeSettings(80)},
      {"foobar.81.out", MakeSettings(81)},
      {"foobar.78-31-1.out", MakeSettings(78, 31, 1)},
  };
  for (const Case& c : cases) {
    const std::string expected = testing::ReadFile(fixtures / c.expected);
    ASSERT_FALSE(expected.empty()) << c.expected;
    EXPECT_EQ(Reformat(list, c.settings), expected) << c.expected;
  }
}

TEST(ReformatFileTest, WhatEndsAnEntryAndWhatIsCopied) {
  // Name, size and date fill 31 columns, two spaces follow, and the description starts in column
  // 34. The continuation lines below start their text in that column too.
  const std::string header = "A.ZIP             100  01-02-03  First";
  const std::string longPlain = std::string(100, '=');
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> out;
  } cases[] = {
      {"empty line ends the entry; indented lines after it are copied",
       {header, "                                 more", "", "   indented plain", "  | also plain"},
       {header + " more", "", "   indented plain", "  | also plain"}},
      {"a TAB line never continues",
       {header, "\t                                tabbed"},
       {header, "\t                                tabbed"}},
      {"indented line first and after a plain line is copied",
       {"   indented first", "Title", "   indented"},
       {"   indented first", "Title", "   indented"}},
      {"a plain line longer than the margin stays whole", {longPlain}, {longPlain}},
      {"two headers in a row", {header, header}, {header, header}},
      {"continuation of nothing but a prefix vanishes",
       {header, "                               | ", "                                 end"},
       {header + " end"}},
      {"info line dropped",
       {header, "                               | Uploaded by: Some One", "                               | rest"},
       {header + " rest"}},
      {"header of 31 characters takes its text in column 34",
       {header.substr(0, 31), "                               | text"},
       {header.substr(0, 31) + "  text"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Reformat(Crlf(c.in)), Crlf(c.out)) << c.name;
}

// An entry comes out the same whether its lines are taken classified (with
// 256 bytes of the list behind them) or the general way (at the list's end):
// headers of 31 to 33 characters and descriptions that start early, with
// leading "|", runs of spaces and a space at the end, lines of up to 127
// characters and longer, tabs and codes above 168 (in the leading blanks
// too), hyphens at the join, info lines.
TEST(ReformatFileTest, ClassifiedLinesComeOutAsTheGeneralWayGives) {
  // Exactly 31 characters, the shortest line that counts as a header. With two more columns before
  // the text, 94 letters make a line of 31 + 2 + 94 = 127 characters, the longest that is taken
  // classified, and 95 letters make one of 128, which isn't.
  const std::string name = "A.ZIP             100  01-02-03";
  const std::string indent = std::string(31, ' ') + "| ";
  const std::vector<std::vector<std::string>> entries = {
      {name},
      {name + " "},
      {name + "  "},
      {name + "X"},
      {name + "XY", indent + "text"},
      {name + "  |  | two  spaces  and  more   ", indent + "  and | bars |"},
      {name + "  " + std::string(94, 'w')},
      {name + "  x", indent + std::string(94, 'v')},
      {name + "  " + std::string(95, 'w')},
      {name + "  x", indent + std::string(95, 'v')},
      {name + "  a description long enough to wrap at the margin here",
       indent + "and a continuation that joins it and wraps, well-", indent + "known -", indent + "words"},
      {name + "  high \xb3 code \xe0", indent + "box \xc4\xc4 lines \xa8"},
      {name + "  info", indent + "Uploaded by: Joe", indent + "Files: 3", indent + "Download Count: 9",
       "  Files:" + std::string(23, ' ') + "Files: 2"},
      {name + "  tab\there", indent + "and\tmore", "\t" + indent + "plain"},
      {name + "  \xb0\t| lead \t\xc4 gap \xb3", indent + "\xb0\ttail \xad\xe0 \xc4", indent + "end\t"},
      {name + "  x", std::string(32, ' ') + "\tUploaded by: Joe", std::string(30, ' ') + "\xc4|\tFiles: 3",
       indent + "\x01 control \xe0"},
      {name + "  x", indent + std::string(60, 'a') + " " + std::string(30, 'b') + "  c"},
  };
  // The empty line in front ends the entry, so the rest is plain text and is copied whole, even
  // its lines of 100 characters at a margin of 47. That is why the expected output can have
  // `behind` appended untouched.
  const std::string behind = Crlf({"", std::string(100, '='), "Title", std::string(100, '-'), ""});
  // The arguments are the margin, the spaces before and after the "|" of a wrapped line, and
  // whether info lines are kept as description text.
  const Settings settings[] = {MakeSettings(78), MakeSettings(47), MakeSettings(125, 31, 1),
                               MakeSettings(60, 2, 2, true)};
  for (const std::vector<std::string>& entry : entries) {
    const std::string list = Crlf(entry);
    // Below 256 bytes, no line of the list alone has the 256 bytes from its start that a
    // classified line needs, so the run without `behind` reads each line the general way.
    ASSERT_LT(list.size(), 256u);
    for (const Settings& s : settings) {
      EXPECT_EQ(Reformat(list + behind, s), Reformat(list, s) + behind) << list;
    }
  }
}

TEST(ReformatFileTest, NoStripKeepsInfoLines) {
  const std::string in =
      Crlf({"A.ZIP             100  01-02-03  First", "                               | Uploaded by: Some One"});
  EXPECT_EQ(Reformat(in, MakeSettings(78, 1, 1, true)),
            Crlf({"A.ZIP             100  01-02-03  First Uploaded by: Some One"}));
}

// The pass reads a line before it first looks for the end, so no bytes at all, or an end mark
// alone, still make one empty line.
TEST(ReformatFileTest, EmptyInputsGiveOneEmptyLine) {
  EXPECT_EQ(Reformat(""), "\r\n");
  EXPECT_EQ(Reformat("\x1a"), "\r\n");
}

TEST(ReformatFileTest, ManyContinuationLinesStayWithinTheMargin) {
  std::vector<std::string> in = {"BIG.ZIP           100  01-02-03  Start"};
  for (int i = 0; i < 2000; ++i)
    in.push_back("                               | word" + std::to_string(i) + " and more");
  std::istringstream out(Reformat(Crlf(in)));
  std::string line;
  int count = 0;
  while (std::getline(out, line)) {
    ++count;
    ASSERT_LE(line.size(), 79u);  // 78 and the CR
  }
  // The added words and the spaces between them come to about 34,900 characters, which need more
  // than 440 lines of 78, so a lower count would mean that text was lost on the way.
  EXPECT_GT(count, 400);
}

// Generated lists: titles, separators, blank lines and entries with
// continuation lines, in words with no hyphen and no longer than M - P, and
// continuation lines short enough that a join never passes 255 characters.
struct Generated {
  std::string bytes;
  // The empty lines and titles in list order, which must come out unchanged whatever the margin
  // and prefix are.
  std::vector<std::string> plainLines;
};

Generated GenerateList(std::mt19937& rng, std::size_t maxWord, std::size_t maxJoin) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto word = [&]() {
    std::string w;
    int n = pick(1, static_cast<int>(maxWord < 12 ? maxWord : 12));
    if (pick(0, 40) == 0) n = static_cast<int>(maxWord);
    for (int i = 0; i < n; ++i) w += static_cast<char>('a' + pick(0, 25));
    return w;
  };
  auto words = [&](int count) {
    std::string t;
    for (int i = 0; i < count; ++i) t += (i ? " " : "") + word();
    return t;
  };
  Generated g;
  std::vector<std::string> lines;
  int entries = pick(1, 12);
  for (int e = 0; e < entries; ++e) {
    switch (pick(0, 3)) {
      case 0:
        lines.push_back("");
        g.plainLines.push_back("");
        break;
      case 1: {
        // Generated words have no hyphen, so a title can't have the hyphens in columns 26 and 29
        // that a header needs. It is cut to 255 characters because the reader keeps no more of a
        // line.
        std::string title = ("Title " + words(pick(1, 20))).substr(0, 255);
        lines.push_back(title);
        g.plainLines.push_back(title);
        break;
      }
      default:
        break;
    }
    std::string name = word().substr(0, 8) + ".ZIP";
    name.resize(14, ' ');
    // At most 7 digits, so the padding below can't go negative and the size ends in column 21: 512
    // gets 4 spaces in front.
    std::string size = std::to_string(pick(1, 9999999));
    lines.push_back(name + std::string(7 - size.size(), ' ') + size + "  01-02-03  " + words(pick(0, 15)));
    int continuations = pick(0, 6);
    for (int c = 0; c < continuations; ++c) {
      if (pick(0, 5) == 0) {
        lines.push_back(std::string(31, ' ') + "| Uploaded by: " + words(2));
      } else {
        std::string text = words(pick(1, 12)).substr(0, maxJoin);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        lines.push_back(std::string(31, ' ') + "| " + text);
      }
    }
  }
  g.bytes = Crlf(lines);
  return g;
}

// Each line must end in CR LF, the last one too. Empty lines are kept, so "a\r\n\r\n" gives "a"
// and "".
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(ReformatFileTest, PropertiesOverGeneratedLists) {
  std::mt19937 rng(20261222);
  const int margins[] = {47, 60, 78, 100, 125};
  const int prefixes[][2] = {{1, 1}, {3, 1}, {2, 2}};
  for (int round = 0; round < 300; ++round) {
    // 5 and 3 share no factor, so 15 rounds pair each margin with each prefix, and 300 rounds try
    // each pair 20 times.
    int margin = margins[round % 5];
    const int* prefix = prefixes[round % 3];
    Settings settings = MakeSettings(margin, prefix[0], prefix[1]);
    const std::string continuation = std::string(prefix[0], ' ') + "|" + std::string(prefix[1], ' ');
    // At margin 47 with the prefix " | ", words have at most 47 - 3 = 44 letters and continuation
    // text at most 207 characters: a pending line of 47, a joining space and 207 make 255, the
    // most a line keeps.
    Generated list = GenerateList(rng, margin - continuation.size(), 254 - margin);

    std::string once = Reformat(list.bytes, settings);
    std::vector<std::string> plain;
    for (const std::string& line : SplitLines(once)) {
      // Only the start of the line is compared with the prefix. Generated words are lower case and
      // titles start with "Title", so ".ZIP" occurs in header lines alone and no title or empty
      // line is taken for part of an entry.
      bool isEntryLine = line.rfind(continuation, 0) == 0 || line.find(".ZIP") != std::string::npos;
      if (isEntryLine) {
        ASSERT_LE(line.size(), static_cast<std::size_t>(margin)) << line;
      } else {
        plain.push_back(line);
      }
      ASSERT_EQ(line.find("Uploaded by"), std::string::npos);
    }
    ASSERT_EQ(plain, list.plainLines) << "round " << round;
    // A second pass must join the wrapped lines and break them at the same places again, so output
    // fed back in stays as it is.
    ASSERT_EQ(Reformat(once, settings), once) << "round " << round << "\n" << list.bytes;
  }
}

}  // namespace
}  // namespace listhop::reformat
