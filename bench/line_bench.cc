// Microbenchmarks of the per-line work of the reformat pass, on generated
// lines, so that a slowdown of the whole pass shows where it comes from.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "list_generator.h"
#include "platform/text_file.h"
#include "reformat/append_continuation.h"
#include "reformat/clean_description.h"
#include "reformat/entry_header.h"
#include "reformat/reformat_file.h"
#include "reformat/reformat_stream.h"
#include "reformat/text_line.h"
#include "reformat/wrap_once.h"

namespace listhop::bench {
namespace {

constexpr std::uint32_t kSeed = 1994;

// On POSIX a handle is the descriptor.
platform::Handle HandleOf(int fd) { return static_cast<platform::Handle>(fd); }

int OpenOrDie(const char* path, int flags) {
  int fd = open(path, flags);
  if (fd < 0) {
    std::perror(path);
    std::exit(1);
  }
  return fd;
}

// A file in memory holding `bytes`, so reads cost no disk.
int MemoryFile(const std::string& bytes) {
  int fd = memfd_create("list", 0);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror("memfd");
    std::exit(1);
  }
  return fd;
}

std::string GeneratedList(std::size_t bytes) {
  ListGenerator generator(kSeed);
  std::string list;
  generator.AppendList(list, bytes);
  return list;
}

void BM_CleanDescription(benchmark::State& state) {
  ListGenerator generator(kSeed);
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  for (int i = 0; i < 1024; ++i) {
    texts.push_back(generator.ContinuationLine());
    bytes += texts.back().size();
  }
  std::size_t i = 0;
  for (auto _ : state) {
    text::Line cleaned = reformat::CleanDescription(texts[i++ & 1023]);
    benchmark::DoNotOptimize(cleaned);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes / texts.size()));
}
BENCHMARK(BM_CleanDescription);

// One continuation line per iteration, joined onto its entry's pending text
// and the complete lines wrapped off, as the pass does; an entry starts from
// its rebuilt header (wrapped too) when the one before it is used up. With
// "classified", each line is classified and joined the way the pass takes
// most lines (the line held with 256 bytes of room behind it), and falls
// back to AppendContinuation where that way declines, as the pass does.
void BM_AppendContinuationAndWrapOnce(benchmark::State& state) {
  struct Entry {
    text::Line header;
    std::vector<std::string> continuations;  // each with its line end and room behind
  };
  const bool classified = state.range(0) != 0;
  ListGenerator generator(kSeed);
  std::vector<Entry> entries(256);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    reformat::RebuildHeader(generator.HeaderLine(), entries[e].header);
    for (std::size_t c = 0; c <= e % 6; ++c)
      entries[e].continuations.push_back(generator.ContinuationLine() + "\r\n" + std::string(256, ' '));
  }
  reformat::Settings settings;
  auto output = std::make_unique<platform::TextFile>();
  platform::Attach(*output, HandleOf(OpenOrDie("/dev/null", O_WRONLY)));

  std::size_t e = 0;
  std::size_t c = 0;
  text::Line pending = entries[0].header;
  for (auto _ : state) {
    const std::string& bytes = entries[e].continuations[c];
    text::ClassifiedLine line;
    std::size_t pos = 0;
    if (!classified || !reformat::TakeLineClassifiedAt(bytes.data(), pos, 1, line, reformat::TakeUnusualLineAt) ||
        line.unusual != 0 || !reformat::AppendShortContinuation(line, pending, settings.NoStrip)) {
      reformat::AppendContinuation(std::string_view(bytes).substr(0, bytes.find('\r')), pending, settings.NoStrip);
    }
    while (pending.size() > settings.RightMargin) reformat::WrapOnce(*output, pending, settings);
    if (++c == entries[e].continuations.size()) {
      c = 0;
      e = (e + 1) % entries.size();
      pending = entries[e].header;
      while (pending.size() > settings.RightMargin) reformat::WrapOnce(*output, pending, settings);
    }
  }
  benchmark::DoNotOptimize(pending);
  platform::FlushBuffer(*output);
  close(static_cast<int>(output->handle));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendContinuationAndWrapOnce)->ArgName("classified")->Arg(0)->Arg(1);

void BM_ReadTextLine(benchmark::State& state) {
  std::string list = GeneratedList(4 << 20);
  std::size_t lineCount = 0;
  for (char c : list) lineCount += c == '\n';
  int fd = MemoryFile(list);
  auto input = std::make_unique<platform::TextFile>();
  lseek(fd, 0, SEEK_SET);
  platform::Attach(*input, HandleOf(fd));
  for (auto _ : state) {
    std::string_view line = reformat::ReadTextLine(*input);
    benchmark::DoNotOptimize(line);
    if (reformat::AtEndOfText(*input)) {
      lseek(fd, 0, SEEK_SET);
      platform::Attach(*input, HandleOf(fd));
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * list.size() / lineCount));
}
BENCHMARK(BM_ReadTextLine);

using Pass = void (*)(platform::TextFile&, platform::TextFile&, const reformat::Settings&);

// `pass` over `list`, held in memory, into /dev/null, once an iteration.
void TimePass(benchmark::State& state, const std::string& list, Pass pass) {
  int in = MemoryFile(list);
  auto input = std::make_unique<platform::TextFile>();
  auto output = std::make_unique<platform::TextFile>();
  int out = OpenOrDie("/dev/null", O_WRONLY);
  reformat::Settings settings;
  for (auto _ : state) {
    lseek(in, 0, SEEK_SET);
    platform::Attach(*input, HandleOf(in));
    platform::Attach(*output, HandleOf(out));
    pass(*input, *output, settings);
    platform::FlushBuffer(*output);
  }
  close(in);
  close(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}

// A run of a megabyte of code 26 bytes in the middle of a list, left where
// lists were once joined: each mark ends a line, and the run is read once.
// The run fills most of its last buffer, where text follows it.
void BM_EndMarkRun(benchmark::State& state) {
  TimePass(state, "before\r\n" + std::string((1 << 20) - 1024, '\x1a') + "after\r\n", reformat::ReformatStream);
}
BENCHMARK(BM_EndMarkRun)->Unit(benchmark::kMillisecond);

// The whole pass over a 4 MB list in memory, written to /dev/null: as one
// stream, and in pieces on the worker threads this machine gets (timed by
// the clock, as the workers' time does not count in this thread's).
void BM_ReformatFile(benchmark::State& state) {
  TimePass(state, GeneratedList(4 << 20), state.range(0) != 0 ? reformat::ReformatFile : reformat::ReformatStream);
}
BENCHMARK(BM_ReformatFile)->ArgName("pieces")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace listhop::bench

BENCHMARK_MAIN();
