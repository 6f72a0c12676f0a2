// The reformat pass over arbitrary bytes.
//
// Input: five setting bytes, then the list.
//   byte 0  right margin, 47 + b % 79
//   byte 1  spaces before the "|", byte 2 spaces after it, always leaving
//           the margin at least 44 columns beyond the prefix
//   byte 3  bit 0 keeps info lines; bits 1-2 how the list is read: whole
//           from an anonymous file, or through a packet pipe in pieces of
//           a fixed size (1 to 32), of varying sizes up to 300, or up to
//           4096, so that every read ends somewhere else
//   byte 4  from F8 on, plain filler lines go before the list so that the
//           first 64 KiB read and the first 64 KiB written end 1 to 428
//           bytes into it, and the list is reformatted on two threads in
//           pieces of 64 to 743 bytes; where the byte is odd, the reading
//           thread helps them
//
// Checked: every output line ends in CR LF and holds no other CR or LF; no
// line is longer than 255; every plain input line comes out unchanged and in
// order, and every other output line fits the margin; the output equals the
// plain model of the pass; FileStatus is clear afterwards.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_status.h"
#include "platform/text_file.h"
#include "reference.h"
#include "reformat/entry_settings.h"
#include "reformat/pieces.h"
#include "reformat/reformat_file.h"

namespace {

using listhop::fuzz::Escaped;
using listhop::fuzz::RefSettings;

struct Setup {
  listhop::reformat::Settings settings;
  RefSettings model;
  int readMode = 0;
  unsigned pieceSeed = 0;
  std::size_t fillerSize = 0;
  std::size_t pieceSize = 0;  // not 0: in pieces of this size
  bool spins = false;
  bool eachReads = false;
};

Setup SetupFrom(const std::uint8_t* data, std::size_t size) {
  auto byte = [&](std::size_t i) -> unsigned { return i < size ? data[i] : 0u; };
  Setup s;
  const unsigned margin = 47 + byte(0) % 79;
  const unsigned room = margin - 45;  // pre + post may take this much
  const unsigned pre = 1 + byte(1) % std::min(78u, room - 1);
  const unsigned post = 1 + byte(2) % std::min(78u, room - pre);
  s.settings.RightMargin = static_cast<std::uint8_t>(margin);
  s.settings.PrePipe = listhop::text::Line(std::string(pre, ' '));
  s.settings.PostPipe = listhop::text::Line(std::string(post, ' '));
  s.settings.NoStrip = (byte(3) & 1) != 0;
  s.readMode = static_cast<int>((byte(3) >> 1) & 3);
  s.pieceSeed = byte(3) >> 3;
  if (byte(4) >= 0xF8) {
    s.fillerSize = listhop::platform::kTextBufferSize - 1 - 61 * (byte(4) - 0xF8);
    s.pieceSize = 64 + 97 * (byte(4) - 0xF8);
    s.spins = (byte(4) & 2) != 0;
    s.eachReads = (byte(4) & 4) != 0;
  }
  s.model.margin = margin;
  s.model.prefix = std::string(pre, ' ') + "|" + std::string(post, ' ');
  s.model.noStrip = s.settings.NoStrip;
  return s;
}

// Sizes of the pieces a packet pipe hands to successive reads.
std::vector<std::size_t> PieceSizes(std::size_t total, int mode, unsigned seed) {
  std::vector<std::size_t> sizes;
  std::uint32_t state = seed * 2654435761u + 1u;
  const std::size_t fixed = 1 + seed;
  const std::size_t most = mode == 2 ? 300 : 4096;
  while (total > 0) {
    state = state * 1103515245u + 12345u;
    std::size_t n = mode == 1 ? fixed : 1 + (state >> 8) % most;
    if (n > total) n = total;
    sizes.push_back(n);
    total -= n;
  }
  return sizes;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadBack(int fd) {
  std::string out;
  char buffer[4096];
  off_t offset = 0;
  ssize_t n;
  while ((n = pread(fd, buffer, sizeof buffer, offset)) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

std::vector<std::string> SplitCrLf(const std::string& bytes) {
  FUZZ_CHECK(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0, Escaped(bytes));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    std::string line = bytes.substr(start, end - start);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, Escaped(line));
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// The lines of the input that no entry takes: they stay as they are.
std::vector<std::string> PlainLines(const std::vector<std::string>& lines) {
  std::vector<std::string> plain;
  bool inEntry = false;
  for (const std::string& line : lines) {
    if (inEntry && !line.empty() && line[0] == ' ') continue;
    inEntry = listhop::fuzz::RefIsHeader(line);
    if (!inEntry) plain.push_back(line);
  }
  return plain;
}

// Large buffers, kept between runs.
listhop::platform::TextFile input;
listhop::platform::TextFile output;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Setup setup = SetupFrom(data, size);
  const std::size_t skip = size < 5 ? size : 5;
  // Plain lines of 253 characters and a last one of 0 to 254.
  std::string list;
  if (setup.fillerSize != 0) {
    while (setup.fillerSize - list.size() > 256) list += std::string(253, 'F') + "\r\n";
    list += std::string(setup.fillerSize - list.size() - 2, 'F') + "\r\n";
  }
  const std::size_t filler = list.size();
  list.append(reinterpret_cast<const char*>(data) + skip, size - skip);

  int outFd = memfd_create("listhop-fuzz-out", 0);
  FUZZ_CHECK(outFd >= 0);
  int inFd = -1;
  std::thread writer;
  if (setup.readMode == 0) {
    inFd = memfd_create("listhop-fuzz-in", 0);
    FUZZ_CHECK(inFd >= 0 && WriteAll(inFd, list.data(), list.size()) && lseek(inFd, 0, SEEK_SET) == 0);
  } else {
    // A packet pipe gives each read at most one write's bytes. It holds a
    // packet per page: when all fit, they are written before the pass starts,
    // else a thread feeds them as the pass reads.
    int fds[2];
    FUZZ_CHECK(pipe2(fds, O_DIRECT) == 0);
    inFd = fds[0];
    // The filler goes in whole pages; only the list is cut up.
    std::vector<std::size_t> pieces(filler / 4096, 4096);
    if (filler % 4096 != 0) pieces.push_back(filler % 4096);
    for (std::size_t n : PieceSizes(list.size() - filler, setup.readMode, setup.pieceSeed)) pieces.push_back(n);
    const long capacity = fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    const bool allFit = capacity > 0 && pieces.size() < static_cast<std::size_t>(capacity / 4096);
    auto feed = [fd = fds[1], &list, pieces = std::move(pieces)] {
      std::size_t at = 0;
      for (std::size_t n : pieces) {
        if (!WriteAll(fd, list.data() + at, n)) break;
        at += n;
      }
      close(fd);
    };
    if (allFit) {
      feed();
    } else {
      writer = std::thread(feed);
    }
  }

  // On POSIX a handle is the descriptor.
  listhop::platform::Attach(input, static_cast<listhop::platform::Handle>(inFd));
  listhop::platform::Attach(output, static_cast<listhop::platform::Handle>(outFd));
  if (setup.pieceSize != 0) {
    listhop::reformat::ReformatInPieces(input, output, setup.settings,
                                        {setup.pieceSize, 2, setup.spins, setup.eachReads});
  } else {
    listhop::reformat::ReformatFile(input, output, setup.settings);
  }
  listhop::platform::FlushBuffer(output);
  const int status = listhop::platform::TakeFileStatus();
  // Closing the read end first frees a writer stuck on a pass that stopped early.
  close(inFd);
  if (writer.joinable()) writer.join();
  const std::string result = ReadBack(outFd);
  close(outFd);
  FUZZ_CHECK(status == 0, "FileStatus " + std::to_string(status));

  const std::vector<std::string> lines = SplitCrLf(result);
  for (const std::string& line : lines) FUZZ_CHECK(line.size() <= 255, Escaped(line));

  // Plain lines in order; whatever lies between them belongs to entries.
  const std::vector<std::string> inputLines = listhop::fuzz::RefReadLines(list);
  const std::vector<std::string> plain = PlainLines(inputLines);
  std::size_t next = 0;
  for (const std::string& line : lines) {
    if (next < plain.size() && line == plain[next]) {
      ++next;
    } else {
      FUZZ_CHECK(line.size() <= setup.model.margin, Escaped(line));
    }
  }
  FUZZ_CHECK(next == plain.size(), "missing plain line " + Escaped(next < plain.size() ? plain[next] : ""));

  const std::vector<std::string> expected = listhop::fuzz::RefPass(inputLines, setup.model);
  if (lines != expected) {
    std::string detail;
    for (std::size_t i = 0; i < lines.size() || i < expected.size(); ++i) {
      const std::string got = i < lines.size() ? Escaped(lines[i]) : "(none)";
      const std::string want = i < expected.size() ? Escaped(expected[i]) : "(none)";
      if (got != want) {
        detail = "line " + std::to_string(i + 1) + "\n got  " + got + "\n want " + want;
        break;
      }
    }
    listhop::fuzz::Fail("output equals the model", detail);
  }
  return 0;
}
