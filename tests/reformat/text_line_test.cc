#include "reformat/text_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_status.h"
#include "support/memory_file.h"

namespace listhop::reformat {
namespace {

// Every line the pass would read: one line at least, then until the end.
std::vector<std::string> ReadAll(const std::string& bytes) {
  testing::MemoryFile in(bytes);
  std::vector<std::string> lines;
  do {
    lines.emplace_back(ReadTextLine(in.file));
  } while (!AtEndOfText(in.file));
  return lines;
}

using Lines = std::vector<std::string>;

// The next line taken classified as the pass takes it: true with it taken,
// false with nothing taken, for ReadTextLine to read.
bool TakeClassifiedLine(platform::TextFile& input, text::ClassifiedLine& line) {
  return TakeLineClassifiedAt(input.buffer, input.pos, ClassifiedLinesLimit(input), line, TakeUnusualLineAt);
}

TEST(TextLineTest, LineEndsAndEndMarks) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"empty input", "", {""}},
      {"lone end mark", "\x1a", {""}},
      {"trailing end marks", "a\r\nb\x1a\x1a\x1a", {"a", "b"}},
      {"end mark after last line end", "a\r\n\x1a", {"a"}},
      {"mark with text behind ends its line", std::string("a\x1a") + "b\r\n", {"a", "b"}},
      {"mark at line start with text behind", "a\r\n\x1a\r\nb\r\n", {"a", "", "b"}},
      {"mark followed by lone LF", "a\x1a\nb", {"a", "b"}},
      {"each mark of a run before text ends a line",
       "a\x1a\x1a"
       "b",
       {"a", "", "b"}},
      {"lone CR", "a\rb", {"a", "b"}},
      {"lone LF", "a\nb\n", {"a", "b"}},
      {"LF then CR", "a\n\rb", {"a", "", "b"}},
      {"CR LF at end", "a\r\n", {"a"}},
      {"two CR LF at end", "a\r\n\r\n", {"a", ""}},
      {"only a CR", "\r", {""}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"NUL, TAB and high codes are characters",
       std::string("a\0\tb\xff\x80", 6) + "\r\n",
       {std::string("a\0\tb\xff\x80", 6)}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.name;
}

TEST(TextLineTest, LongLineKeepsItsFirst255Characters) {
  std::string longLine(255, 'x');
  longLine += std::string(45, 'y');
  EXPECT_EQ(ReadAll(longLine + "\r\nnext\r\n"), (Lines{std::string(255, 'x'), "next"}));
  // The cut falls right before a line end, and right before a mark.
  EXPECT_EQ(ReadAll(std::string(255, 'x') + "\r\nnext"), (Lines{std::string(255, 'x'), "next"}));
  EXPECT_EQ(ReadAll(std::string(300, 'x') + "\x1a" + "z"), (Lines{std::string(255, 'x'), "z"}));
}

TEST(TextLineTest, MarksAcrossBufferBoundaries) {
  // Lines up to just before the first buffer ends, then a run of marks
  // that crosses into the next buffer.
  std::string lines;
  while (lines.size() + 6 < platform::kTextBufferSize - 3) lines += "abcd\r\n";
  Lines expected;
  for (std::size_t i = 0; i < lines.size() / 6; ++i) expected.push_back("abcd");

  EXPECT_EQ(ReadAll(lines + std::string(100000, '\x1a')), expected) << "trailing marks";

  Lines withText = expected;
  for (int i = 0; i < 20; ++i) withText.push_back("");
  withText.push_back("z");
  EXPECT_EQ(ReadAll(lines + std::string(20, '\x1a') + "z"), withText) << "marks before text";
}

// However long a run of marks before text is, and wherever it crosses a
// buffer's end, each mark ends a line; the last one takes a line end right
// behind it along. The run is read once, so a run of a megabyte takes no
// longer than a megabyte of text.
TEST(TextLineTest, LongRunsOfMarksBeforeText) {
  const std::size_t buffer = platform::kTextBufferSize;
  for (std::size_t before : {std::size_t{0}, std::size_t{1}, buffer - 1}) {
    for (std::size_t run : {std::size_t{1}, std::size_t{2}, buffer - 1, 3 * buffer + 7}) {
      for (std::string tail : {"b", "\r\nb", "\nb\x1a\x1a"}) {
        Lines expected = {std::string(std::min<std::size_t>(before, 255), 'a')};
        expected.insert(expected.end(), run - 1, "");
        expected.push_back("b");
        Lines lines = ReadAll(std::string(before, 'a') + std::string(run, '\x1a') + tail);
        ASSERT_EQ(lines, expected) << run << " marks after " << before << " bytes, then " << tail.size();
      }
      Lines trailing = ReadAll(std::string(before, 'a') + "\r\n" + std::string(run, '\x1a'));
      ASSERT_EQ(trailing, Lines{std::string(std::min<std::size_t>(before, 255), 'a')}) << run << " trailing marks";
    }
  }
}

// The bytes a reading takes show whether the input holds a NUL, wherever it
// stands: within a line, in the dropped rest of a long one, among the line
// ends and marks, or on either side of a buffer's end.
TEST(TextLineTest, NotesANulAnywhere) {
  std::string filler;
  while (filler.size() + 6 <= platform::kTextBufferSize) filler += "abcd\r\n";
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    bool holdsNul;
  } cases[] = {
      {"text, high and control bytes", "title\r\n\x80\xff\t\x1b\x01 x\rlast\x1a\x1a", false},
      {"three buffers without one", filler + filler + filler + "end", false},
      {"NUL alone", nul, true},
      {"in a short line", "a" + nul + "b\r\n", true},
      {"in a line of blocks", std::string(40, 'x') + nul + std::string(20, 'x') + "\r\n", true},
      {"behind the stop in the same block", "ab\r\ncd" + nul + std::string(20, 'x'), true},
      {"in the dropped rest of a long line", std::string(300, 'x') + nul + "yy\r\nz", true},
      {"after a lone CR", "a\r" + nul, true},
      {"after a mark", "a\x1a" + nul, true},
      {"after a run of marks", "a\r\n\x1a\x1a" + nul + "b", true},
      {"last byte of the first buffer", filler.substr(0, platform::kTextBufferSize - 1) + nul + "x\r\n", true},
      {"first byte of the second buffer", filler.substr(0, platform::kTextBufferSize) + nul + "x\r\n", true},
      {"in the third buffer", filler + filler + "ab" + nul + "\r\n", true},
  };
  for (const Case& c : cases) {
    testing::MemoryFile in(c.bytes);
    do {
      ReadTextLine(in.file);
    } while (!AtEndOfText(in.file));
    EXPECT_EQ(in.file.holdsNul, c.holdsNul) << c.name;
  }
}

// A line of each length starts at every offset shortly before the first
// buffer's end (and at offsets where its end or the cut falls there), after
// filler lines that take up the room, with each kind of line end.
TEST(TextLineTest, LinesAcrossTheBufferBoundary) {
  std::vector<std::size_t> offsets;
  for (std::size_t before = 0; before <= 10; ++before) offsets.push_back(before);
  for (std::size_t before : {254, 255, 256, 257}) offsets.push_back(before);
  for (std::string end : {"\r\n", "\r", "\n", "\x1a"}) {
    for (std::size_t length : {0, 1, 8, 9, 254, 255, 256}) {
      for (std::size_t before : offsets) {
        // Filler lines of 40 characters; the first one takes the slack.
        std::size_t room = platform::kTextBufferSize - before;
        std::size_t fillers = room / (40 + end.size());
        std::size_t slack = room - fillers * (40 + end.size());
        if (slack < end.size()) {
          --fillers;
          slack += 40 + end.size();
        }
        Lines expected = {std::string(slack - end.size(), 'a')};
        expected.insert(expected.end(), fillers, std::string(40, 'f'));
        std::string bytes;
        for (const std::string& line : expected) bytes += line + end;
        std::string probe;
        for (std::size_t i = 0; i < length; ++i) probe += static_cast<char>('0' + i % 10);
        bytes += probe + end + "next" + end;
        expected.push_back(probe.substr(0, 255));
        expected.push_back("next");
        ASSERT_EQ(ReadAll(bytes), expected) << "end " << static_cast<int>(end[0]) << ", length " << length
                                            << ", starting " << before << " bytes before the buffer's end";
      }
    }
  }
}

// The common line is taken with the places of its spaces and of its tabs,
// control codes and codes above 168; any other is left whole for
// ReadTextLine.
TEST(TextLineTest, TakesTheCommonLineClassified) {
  const std::string after = "next\r\n" + std::string(300, 'z');
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;  // the line taken, or none when empty and it is not taken
    bool taken;
  } cases[] = {
      {"CR LF", "a b  c |\r\n" + after, "a b  c |", true},
      {"lone CR", "a \r" + after, "a ", true},
      {"lone LF", " a\n" + after, " a", true},
      {"empty", "\r\n" + after, "", true},
      {"127 characters", std::string(127, ' ') + "\r\n" + after, std::string(127, ' '), true},
      {"codes 128 to 168", "\x80 \xa8\r\n" + after, "\x80 \xa8", true},
      {"256 bytes from its start", "a\r\n" + std::string(253, 'z'), "a", true},
      {"128 characters", std::string(128, 'x') + "\r\n" + after, "", false},
      {"a code above 168", "a\xa9\r\n" + after, "a\xa9", true},
      {"a tab", "a\tb\r\n" + after, "a\tb", true},
      {"tabs and codes above 168 far in", std::string(100, 'y') + "\t \xff\xe0\r\n" + after,
       std::string(100, 'y') + "\t \xff\xe0", true},
      {"127 characters with a tab", "\t" + std::string(126, ' ') + "\r\n" + after, "\t" + std::string(126, ' '), true},
      {"128 characters with a tab", "\t" + std::string(127, ' ') + "\r\n" + after, "", false},
      {"a NUL", std::string("a\0b\r\n", 5) + after, "", false},
      {"a code 1 behind a tab", "a\t\x01\r\n" + after, "a\t\x01", true},
      {"control codes", "\x01\x1f\x1b \x0b\r\n" + after, "\x01\x1f\x1b \x0b", true},
      {"a NUL behind a code 7", std::string("a\x07\0\r\n", 5) + after, "", false},
      {"an end mark", "a\x1a" + after, "", false},
      {"an end mark behind a tab", "a\t\x1a" + after, "", false},
      {"255 bytes from its start", "a\r\n" + std::string(252, 'z'), "", false},
  };
  for (const Case& c : cases) {
    testing::MemoryFile in(c.bytes);
    // A MemoryFile in memory has its bytes in the buffer already.
    if (in.file.end == 0) {
      ASSERT_TRUE(platform::FillBuffer(in.file));
    }
    text::ClassifiedLine line;
    ASSERT_EQ(TakeClassifiedLine(in.file, line), c.taken) << c.name;
    if (!c.taken) {
      EXPECT_EQ(in.file.pos, 0u) << c.name;
      continue;
    }
    EXPECT_EQ(line.text, c.line) << c.name;
    EXPECT_EQ(line.cleaned, line.text.data()) << c.name;
    text::Mask128 spaces = 0;
    text::Mask128 others = 0;
    for (std::size_t i = 0; i < c.line.size(); ++i) {
      const auto ch = static_cast<unsigned char>(c.line[i]);
      spaces |= text::Mask128{ch == ' '} << i;
      others |= text::Mask128{ch < 32 || ch > 168} << i;
    }
    EXPECT_TRUE(line.spaces == spaces) << c.name;
    EXPECT_TRUE(line.unusual == others) << c.name;
    EXPECT_EQ(ReadTextLine(in.file), c.bytes.size() > 300 ? "next" : std::string(253, 'z')) << c.name;
  }
  // The spaces of the lines behind are not the line's, whether it ends in
  // its first 64 bytes or past them.
  const std::string indent(70, ' ');
  testing::MemoryFile spaced("a \r\n" + indent + "b c\r\n" + indent + "d\r\n" + std::string(300, 'z'));
  if (spaced.file.end == 0) {
    ASSERT_TRUE(platform::FillBuffer(spaced.file));
  }
  auto spacesUpTo = [](std::size_t n) { return (text::Mask128{1} << n) - 1; };
  for (const text::Mask128 spaces : {text::Mask128{2}, spacesUpTo(70) | text::Mask128{1} << 71, spacesUpTo(70)}) {
    text::ClassifiedLine line;
    ASSERT_TRUE(TakeClassifiedLine(spaced.file, line));
    EXPECT_TRUE(line.spaces == spaces) << line.text;
  }
  // Nor while a mark held back ends an empty line, nor while FileStatus is set.
  testing::MemoryFile marks("a\x1a\x1a" + after);
  EXPECT_EQ(ReadTextLine(marks.file), "a");
  text::ClassifiedLine line;
  EXPECT_FALSE(TakeClassifiedLine(marks.file, line));
  EXPECT_EQ(ReadTextLine(marks.file), "");
  platform::SetFileFailure(5, platform::FileOp::kRead, platform::kNoHandle);
  EXPECT_FALSE(TakeClassifiedLine(marks.file, line));
  EXPECT_EQ(platform::TakeFileStatus(), 5);
  EXPECT_TRUE(TakeClassifiedLine(marks.file, line));
  EXPECT_EQ(line.text, "next");
}

// Lines with a code of each kind at the places where the classification
// goes from block to block (16 bytes each, the first five first) and ends
// of each kind there too: what TakeClassifiedLine takes is what ReadTextLine
// reads, with the places of its spaces and other codes outside 32 to 168 as a byte
// by byte reading finds them; what it leaves is not of the common kind.
TEST(TextLineTest, TakesWhatTheGeneralPathReads) {
  const std::size_t places[] = {0, 1, 15, 16, 47, 63, 64, 65, 79, 80, 81, 95, 111, 126, 127};
  const char codes[] = {'\t', '\xa9', '\xff', ' ', '\x01', '\0', '\x1a', '\r', '\n'};
  const std::string ends[] = {"\r\n", "\r", "\n"};
  // The line behind holds the same kinds of codes, none of which is the
  // line's.
  const std::string after = "\t \xb3" + std::string(300, ' ');
  for (const std::size_t size : {0, 1, 16, 64, 79, 80, 81, 96, 127, 128, 129}) {
    for (const std::size_t place : places) {
      for (const char code : codes) {
        for (const std::string& end : ends) {
          std::string bytes(size, 'a');
          // A tab before the code, or not, so that the code is the first
          // outside 32 to 168 or comes behind one.
          if (place < size) bytes[place] = code;
          if (place > 0 && place - 1 < size && code != '\t') bytes[place / 2] = '\t';
          bytes += end + after;
          std::size_t stop = 0;
          while (bytes[stop] != '\r' && bytes[stop] != '\n' && bytes[stop] != '\x1a' && bytes[stop] != '\0') ++stop;
          const bool common = stop < 128 && (bytes[stop] == '\r' || bytes[stop] == '\n');
          const std::string label = "size " + std::to_string(size) + ", code " +
                                    std::to_string(static_cast<unsigned char>(code)) + " at " + std::to_string(place) +
                                    ", end " + std::to_string(end.size());

          testing::MemoryFile in(bytes);
          if (in.file.end == 0) {
            ASSERT_TRUE(platform::FillBuffer(in.file));
          }
          text::ClassifiedLine line;
          ASSERT_EQ(TakeClassifiedLine(in.file, line), common) << label;
          if (!common) {
            EXPECT_EQ(in.file.pos, 0u) << label;
            continue;
          }
          testing::MemoryFile general(bytes);
          const std::string_view read = ReadTextLine(general.file);
          EXPECT_EQ(line.text, read) << label;
          EXPECT_EQ(in.file.pos, general.file.pos) << label;
          text::Mask128 spaces = 0;
          text::Mask128 unusual = 0;
          for (std::size_t i = 0; i < read.size(); ++i) {
            const auto c = static_cast<unsigned char>(read[i]);
            spaces |= text::Mask128{c == ' '} << i;
            unusual |= text::Mask128{c < 32 || c > 168} << i;
          }
          EXPECT_TRUE(line.spaces == spaces) << label;
          EXPECT_TRUE(line.unusual == unusual) << label;
        }
      }
    }
  }
}

// An input that checks its kind ends once it showed a NUL, though more
// lines stand in its buffer.
TEST(TextLineTest, AnInputThatChecksItsKindEndsAtItsNul) {
  testing::MemoryFile in(std::string("a\0b\r\nmore\r\n", 11));
  in.file.checksKind = true;
  if (in.file.end == 0) {
    ASSERT_TRUE(platform::FillBuffer(in.file));
  } else {
    platform::NoteBlock(in.file, in.file.buffer, in.file.end);
  }
  EXPECT_EQ(ReadTextLine(in.file), std::string_view("a\0b", 3));
  EXPECT_TRUE(AtEndOfText(in.file));
}

// Nor is a line taken classified from it then, so that the pass, which
// looks for the end only where no line is taken so, stops there too.
TEST(TextLineTest, NoLineIsTakenClassifiedPastTheEnd) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes += "a plain line of a list\r\n";
  bytes += std::string("a\0b\r\n", 5) + std::string(256, 'x') + "\r\n";
  testing::MemoryFile in(bytes);
  in.file.checksKind = true;
  if (in.file.end == 0) {
    ASSERT_TRUE(platform::FillBuffer(in.file));
  } else {
    platform::NoteBlock(in.file, in.file.buffer, in.file.end);
  }
  ASSERT_TRUE(AtEndOfText(in.file));
  text::ClassifiedLine line;
  EXPECT_FALSE(TakeClassifiedLine(in.file, line));
  EXPECT_EQ(in.file.pos, 0u);
}

TEST(TextLineTest, WritesEveryLineWithCrLf) {
  testing::MemoryFile out;
  WriteTextLine(out.file, "one");
  WriteTextLine(out.file, "");
  WriteTextLine(out.file, std::string_view("\0\x1a", 2));
  // Nothing while FileStatus is set, whichever way the line is given.
  platform::SetFileFailure(5, platform::FileOp::kWrite, platform::kNoHandle);
  WriteTextLine(out.file, "lost");
  WriteTextLine(out.file, text::Line("lost too"), 8);
  EXPECT_EQ(platform::TakeFileStatus(), 5);
  WriteTextLine(out.file, text::Line("two and more"), 3);
  EXPECT_EQ(out.Contents(), std::string("one\r\n\r\n\0\x1a\r\ntwo\r\n", 16));
}

// Lines of every length up to 254, as a view and as the first characters of
// a longer text, written across many buffers' ends.
TEST(TextLineTest, BufferedOutputSurvivesManyFlushes) {
  testing::MemoryFile out;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    std::string line(static_cast<std::size_t>(i % 255), static_cast<char>('a' + i % 26));
    if (i % 2 == 0) {
      WriteTextLine(out.file, line);
    } else {
      WriteTextLine(out.file, text::Line(line + "-not-this"), line.size());
    }
    expected += line + "\r\n";
  }
  EXPECT_EQ(out.Contents(), expected);
  EXPECT_FALSE(platform::FileStatusSet());
}

}  // namespace
}  // namespace listhop::reformat
