#include "reformat/pieces.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/file_status.h"
#include "reformat/reformat_stream.h"
#include "support/memory_file.h"

namespace listhop::reformat {
namespace {

using testing::MakeSettings;
using testing::MemoryFile;

TEST(PiecesTest, LastPieceStart) {
  struct Case {
    std::string bytes;
    std::size_t start;
  } cases[] = {
      {"", 0},
      {"A", 0},
      {"\nA", 1},
      {"a\r\nB\r\n", 3},               // not after the last LF: nothing follows it
      {"a\r\n                 x", 0},  // a continuation line is never cut off
      {"a\r\n\x1a\r\nb", 6},           // nor an end mark, which looks ahead
      {"a\r\n\r\n", 3},                // an empty line may start a piece
      {"a\rB\r\n", 0},                 // only an LF is sure to end a line
      {"a\nb\n c\n d", 2},
      {"\xb3 graphics\n\xc4", 11},
  };
  for (const Case& c : cases) EXPECT_EQ(LastPieceStart(c.bytes), c.start) << '"' << c.bytes << '"';
}

std::string ReformatWith(const std::string& list, const Settings& settings, const PieceLayout* layout) {
  auto in = std::make_unique<MemoryFile>(list);
  auto out = std::make_unique<MemoryFile>();
  if (layout == nullptr) {
    ReformatStream(in->file, out->file, settings);
  } else {
    ReformatInPieces(in->file, out->file, settings, *layout);
  }
  std::string result = out->Contents();
  EXPECT_EQ(platform::TakeFileStatus(), 0);
  return result;
}

// An entry header: the name in columns 1-14, the size ending in column 21.
std::string Header(std::string name, const std::string& text) {
  name.resize(14, ' ');
  return name + "  12345  01-02-96  " + text;
}

// Lists of more than one buffer, of every kind of line with every kind of
// line end, and now and then an entry too long for a piece, which offers no
// line to cut before.
std::string GenerateRoughList(std::mt19937& rng, std::size_t size) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* ends[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\n", "\r", "\x1a", "\x1a\r\n", "\x1a\x1a"};
  const char* words[] = {"tool", "for", "the", "well-", "known", "-", "BBS", "a", "\xb3", "\t", "  ", "x"};
  std::string list;
  while (list.size() < size) {
    std::string text;
    for (int n = pick(0, 30); n > 0; --n) text += std::string(words[pick(0, 11)]) + " ";
    int runs = pick(0, 60) == 0 ? pick(100, 400) : 1;
    for (int r = 0; r < runs; ++r) {
      switch (runs > 1 ? (r == 0 ? 9 : 4) : pick(0, 9)) {
        case 0:
          list += "Title " + text;
          break;
        case 1:
          break;  // an empty line
        case 2:
          list += std::string(pick(250, 300), 'L');
          break;
        case 3:
          list += "   indented " + text;
          break;
        case 9:
          list += Header("LONG.ZIP", text);
          break;
        default:
          if (r == 0 && pick(0, 2) == 0) {
            list += Header("FILE" + std::to_string(pick(0, 999)) + ".ZIP", text);
          } else {
            list += std::string(31, ' ') + (pick(0, 8) == 0 ? "| Uploaded by: Sysop of the board" : "| " + text);
          }
      }
      list += ends[pick(0, 8)];
    }
  }
  if (pick(0, 1) == 0) list += "\x1a\x1a";
  return list;
}

// Cut into pieces of any size, on any number of threads, a list comes out
// as the one stream makes it.
TEST(PiecesTest, PiecesGiveWhatTheStreamGives) {
  std::mt19937 rng(20261222);
  const Settings settings[] = {MakeSettings(78), MakeSettings(47, 2, 1), MakeSettings(125, 31, 1, true)};
  const std::size_t pieceSizes[] = {1, 97, 300, 1024, 5000, 40000, platform::kTextBufferSize};
  for (int round = 0; round < 42; ++round) {
    const std::string list =
        GenerateRoughList(rng, platform::kTextBufferSize + 20000 * static_cast<std::size_t>(round % 7));
    const Settings& s = settings[round % 3];
    const PieceLayout layout{pieceSizes[round % 7], static_cast<std::size_t>(1 + round % 4), round % 2 == 0,
                             round % 3 == 0};
    ASSERT_EQ(ReformatWith(list, s, &layout), ReformatWith(list, s, nullptr))
        << "round " << round << ", pieces of " << layout.pieceSize << " on " << layout.workers
        << (layout.spins ? ", spinning" : "") << (layout.eachReads ? ", each thread reading" : "");
  }
}

TEST(PiecesTest, ListsAtTheEdgesOfTheFirstBuffer) {
  const std::string line = Header("FILE.ZIP", "a tool for the BBS and more of it\r\n");
  const std::string more = std::string(31, ' ') + "| more words\r\n";
  const PieceLayout layout{1000, 2};
  for (std::size_t size : {std::size_t{0}, platform::kTextBufferSize - 1, platform::kTextBufferSize,
                           platform::kTextBufferSize + 1, 3 * platform::kTextBufferSize}) {
    std::string list;
    while (list.size() < size) list += list.size() % 3 == 0 ? line : more;
    list.resize(size);
    EXPECT_EQ(ReformatWith(list, MakeSettings(60), &layout), ReformatWith(list, MakeSettings(60), nullptr)) << size;
  }
}

// A piece whose output is too long to keep is reformatted again when its
// turn to be written comes: lines of hyphenated words wrapped behind a wide
// prefix come out more than three times as long as they went in.
TEST(PiecesTest, PiecesThatGrowPastTwoBuffers) {
  const std::string words = "-" + std::string(44, 'w') + "-" + std::string(44, 'w');
  std::string list;
  while (list.size() < 4 * platform::kTextBufferSize) {
    list += Header("GROW.ZIP", "start\r\n");
    for (int i = 0; i < 40; ++i) list += std::string(31, ' ') + "| " + words + "\r\n";
  }
  const Settings wide = MakeSettings(125, 77, 3);
  const std::string expected = ReformatWith(list, wide, nullptr);
  ASSERT_GT(expected.size(), 3 * list.size());
  for (std::size_t workers : {1, 3}) {
    for (const PieceLayout& layout : {PieceLayout{platform::kTextBufferSize, workers},
                                      PieceLayout{platform::kTextBufferSize, workers, false, true}}) {
      EXPECT_EQ(ReformatWith(list, wide, &layout), expected)
          << workers << (layout.eachReads ? ", each thread reading" : "");
    }
  }
}

// The layouts on four workers that the failure tests run: the threads spin
// before they sleep or not, and a reading thread hands the pieces out or
// each thread reads its own.
struct FourWorkers {
  const char* what;
  bool spins;
  bool eachReads;
};
constexpr FourWorkers kFourWorkers[] = {
    {"sleeping", false, false},
    {"spinning", true, false},
    {"each reading, sleeping", false, true},
    {"each reading, spinning", true, true},
};

// Runs the pass in pieces on four workers laid out as `how` says, and waits
// for it a minute at most: a pass that hangs ends the test program.
void ReformatOnFourWorkers(platform::TextFile& input, platform::TextFile& output, const FourWorkers& how) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread pass([&] {
    ReformatInPieces(input, output, MakeSettings(78), PieceLayout{4096, 4, how.spins, how.eachReads});
    finished.set_value();
  });
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "the pass on four workers hangs after a failure\n");
    std::abort();
  }
  pass.join();
}

// A list of many pieces whose output cannot be written: the pass stops
// reading soon after the first write fails, and the failure is the write's.
TEST(PiecesTest, FailingOutputStopsTheWorkers) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full to write to: " << std::strerror(errno);
  std::mt19937 rng(14);
  const std::string list = GenerateRoughList(rng, 64 * platform::kTextBufferSize);
  for (const FourWorkers& how : kFourWorkers) {
    SCOPED_TRACE(how.what);
    auto in = std::make_unique<MemoryFile>(list);
    auto out = std::make_unique<platform::TextFile>();
    platform::Attach(*out, testing::HandleOf(full));
    ReformatOnFourWorkers(in->file, *out, how);
    const platform::PendingFailure failure = platform::FileStatusFailure();
    EXPECT_EQ(platform::TakeFileStatus(), ENOSPC);
    EXPECT_EQ(failure.op, platform::FileOp::kWrite);
    EXPECT_EQ(failure.reason, std::strerror(ENOSPC));
    const off_t read = lseek(testing::FdOf(in->file.handle), 0, SEEK_CUR);
    EXPECT_LT(read, static_cast<off_t>(list.size() / 4)) << "read on after the output failed";
  }
  close(full);
}

// A list whose reading fails after some pieces: the pass stops, what it
// wrote is the start of the list's output, and the failure is the read's.
// The list comes through a socket whose other end closes with data unread,
// so that reads give the whole list, then fail with ECONNRESET.
TEST(PiecesTest, FailingInputStopsTheWorkers) {
  std::mt19937 rng(41);
  const std::string list = GenerateRoughList(rng, 8 * platform::kTextBufferSize);
  const std::string expected = ReformatWith(list, MakeSettings(78), nullptr);
  for (const FourWorkers& how : kFourWorkers) {
    SCOPED_TRACE(how.what);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0) << std::strerror(errno);
    ASSERT_EQ(write(ends[0], "x", 1), 1);  // never read: the close resets
    std::thread writer([&list, &ends] {
      for (std::size_t at = 0; at < list.size();) {
        ssize_t n = write(ends[1], list.data() + at, list.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(ends[1]);
    });
    auto in = std::make_unique<platform::TextFile>();
    auto out = std::make_unique<MemoryFile>();
    platform::Attach(*in, testing::HandleOf(ends[0]));
    ReformatOnFourWorkers(*in, out->file, how);
    writer.join();
    close(ends[0]);
    const platform::PendingFailure failure = platform::FileStatusFailure();
    // While the failure is pending nothing more is written, so what the file
    // holds is what went out before it.
    const std::string written = out->Contents();
    EXPECT_EQ(platform::TakeFileStatus(), ECONNRESET);
    EXPECT_EQ(failure.op, platform::FileOp::kRead);
    EXPECT_EQ(written, expected.substr(0, written.size()));
  }
}

// A NUL byte in any piece shows in the list's input, as the one stream
// shows it; the pieces' output is the stream's all the same.
TEST(PiecesTest, NulInAnyPieceShowsInTheInput) {
  const std::string line = Header("FILE.ZIP", "a tool for the BBS and more of it\r\n");
  std::string list;
  while (list.size() < 4 * platform::kTextBufferSize) list += line;
  for (std::size_t at : {std::size_t{10}, 2 * platform::kTextBufferSize + 100, list.size() - 5, std::string::npos}) {
    std::string bytes = list;
    if (at != std::string::npos) bytes[at] = '\0';
    for (std::size_t workers : {1, 3}) {
      for (bool eachReads : {false, true}) {
        SCOPED_TRACE("NUL at " + std::to_string(at) + " on " + std::to_string(workers) +
                     (eachReads ? ", each thread reading" : ""));
        auto in = std::make_unique<MemoryFile>(bytes);
        auto out = std::make_unique<MemoryFile>();
        ReformatInPieces(in->file, out->file, MakeSettings(60), PieceLayout{3000, workers, false, eachReads});
        EXPECT_EQ(in->file.holdsNul, at != std::string::npos);
        EXPECT_EQ(out->Contents(), ReformatWith(bytes, MakeSettings(60), nullptr));
        EXPECT_EQ(platform::TakeFileStatus(), 0);
      }
    }
  }
}

// An input that checks its kind, as a list rewritten in place does, with
// its first block read: it is read no further than the read that showed
// its first NUL, in one stream and in pieces; every byte read is scanned as
// UTF-8, and a line of any piece that opens a file entry shows in it.
TEST(PiecesTest, AnInputThatChecksItsKind) {
  const std::string header = Header("FILE.ZIP", "a tool for the BBS and more of it\r\n");
  std::string entries, titles;
  while (entries.size() < 4 * platform::kTextBufferSize) {
    entries += header;
    titles += "A title of the list, and no entry in it\r\n";
  }
  const std::size_t none = std::string::npos;
  std::string nulFirst = entries, nulThird = entries;
  nulFirst[10] = '\0';
  nulThird[2 * platform::kTextBufferSize + 100] = '\0';
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t nulAt;
    bool fileEntry;
    bool utf8;
  } cases[] = {
      {"entries", entries, none, true, false},
      {"titles", titles, none, false, false},
      {"titles, an entry last", titles + header, none, true, false},
      {"UTF-8 last", entries + "caf\xc3\xa9\r\n", none, true, true},
      {"code page 437 last", entries + "caf\x82\r\n", none, true, false},
      {"NUL in the first block", nulFirst, 10, true, false},
      {"NUL in the third block", nulThird, 2 * platform::kTextBufferSize + 100, true, false},
  };
  for (const Case& c : cases) {
    for (const PieceLayout& layout :
         {PieceLayout{3000, 0}, PieceLayout{3000, 1}, PieceLayout{3000, 3}, PieceLayout{3000, 1, false, true}}) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(layout.workers) + " workers" +
                   (layout.eachReads ? ", each reading" : ""));
      auto in = std::make_unique<MemoryFile>(c.bytes);
      auto out = std::make_unique<MemoryFile>();
      in->file.checksKind = true;
      platform::FillBuffer(in->file);
      if (layout.workers == 0) {
        ReformatStream(in->file, out->file, MakeSettings(60));
      } else {
        ReformatInPieces(in->file, out->file, MakeSettings(60), layout);
      }
      EXPECT_EQ(platform::TakeFileStatus(), 0);
      const auto read = static_cast<std::size_t>(lseek(testing::FdOf(in->file.handle), 0, SEEK_CUR));
      EXPECT_EQ(in->file.holdsNul, c.nulAt != none);
      if (c.nulAt == none) {
        EXPECT_EQ(read, c.bytes.size());
        EXPECT_EQ(in->file.fileEntry, c.fileEntry);
        EXPECT_EQ(text::IsUtf8WithMultiByte(in->file.utf8), c.utf8);
      } else {
        EXPECT_LE(read, c.nulAt + platform::kTextBufferSize);
      }
    }
  }
}

}  // namespace
}  // namespace listhop::reformat
