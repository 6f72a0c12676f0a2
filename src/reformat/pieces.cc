#include "reformat/pieces.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_status.h"
#include "platform/services.h"
#include "reformat/reformat_stream.h"

namespace listhop::reformat {

namespace {

constexpr char kLF = 10;
constexpr char kEndMark = 26;
constexpr std::size_t kMostWorkers = 4;
// How long a thread spins for the piece it waits on before it sleeps.
constexpr auto kMostSpin = std::chrono::microseconds(50);

// Tells the processor that this thread spins, so that it yields the
// pipeline to a sibling thread and spends less power meanwhile.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `ready()`, for kMostSpin at most; true when it became ready.
// A piece takes some tens of microseconds to read or reformat, while a
// thread put to sleep and woken takes about as long to run again, and the
// thread that wakes it pays for a system call: so a thread first spins for
// what it waits on, where the layout says so (PieceLayout::spins).
template <typename Ready>
bool SpinUntil(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + kMostSpin;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (ready()) return true;
      Pause();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

// A piece's input and output, both in memory.
struct Piece {
  platform::TextFile input;
  std::size_t size = 0;
  platform::TextFile output;
  // The output's first full buffer; what follows it is not kept, and
  // `dropped` is set.
  std::string overflow;
  bool dropped = false;
  bool done = false;  // guarded by Crew::mutex
  bool outOfMemory = false;
};

// The spill of a piece's output.
void KeepOverflow(void* spillTo, const char* data, std::size_t size) {
  Piece& piece = *static_cast<Piece*>(spillTo);
  if (piece.overflow.size() + size > platform::kTextBufferSize) {
    piece.dropped = true;
  } else {
    piece.overflow.append(data, size);
  }
}

// The workers and the ring of pieces they share with the reading thread.
// Pieces are numbered in the order of the list, and handed out, taken and
// written out in that order: whichever worker finishes the next piece to
// write writes it, and those after it that are done.
struct Crew {
  std::vector<std::unique_ptr<Piece>> ring;
  std::vector<std::thread> threads;
  platform::TextFile* output = nullptr;
  const Settings* settings = nullptr;
  // A piece is handed out and taken without the mutex: the reading thread
  // counts it out once its bytes are in place, and a thread takes it by
  // moving `taken` on past it. The mutex guards the rest: the sleeps, the
  // notes, `done` and the writing.
  std::atomic<std::size_t> handedOut = 0;
  std::atomic<std::size_t> taken = 0;
  std::atomic<std::size_t> writtenOut = 0;  // moved on with the mutex held
  std::atomic<bool> stopping = false;
  // Workers asleep, or about to sleep, on `handedOutOne`: a piece handed
  // out wakes one only when there is one.
  std::atomic<std::size_t> sleepingWorkers = 0;
  std::mutex mutex;
  std::condition_variable handedOutOne;  // or the crew stops
  std::condition_variable wroteOne;
  bool readerSleeps = false;  // on `wroteOne`
  bool writing = false;
  bool spins = false;      // threads spin before they sleep
  bool holdsNul = false;   // a piece's input held a NUL byte
  bool fileEntry = false;  // a line of a piece opened a file entry

  // Where each thread reads its own pieces (PieceLayout::eachReads), the
  // thread that holds `inputMutex` reads; it guards what follows.
  std::mutex inputMutex;
  platform::TextFile* input = nullptr;
  std::size_t pieceSize = 0;
  std::size_t next = 0;  // the piece that holds the `have` bytes after the last cut
  std::size_t have = 0;
  bool inputDone = false;   // nothing more to read into pieces
  bool streamRest = false;  // and what is left goes as one stream

  Piece& operator[](std::size_t number) { return *ring[number % ring.size()]; }

  // Workers finish the pieces handed out before they stop.
  ~Crew() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    handedOutOne.notify_all();
    for (std::thread& thread : threads) thread.join();
  }
};

// Writes out what the pass over `piece` wrote. A piece that came out too
// long to keep is reformatted again, straight to the output.
void WriteOut(Piece& piece, platform::TextFile& output, const Settings& settings) {
  if (piece.outOfMemory) platform::SetFileFailure(1, platform::FileOp::kOutOfMemory, output.handle);
  if (piece.dropped) {
    platform::Attach(piece.input, platform::kNoHandle);
    piece.input.end = piece.size;
    ReformatStream(piece.input, output, settings);
    return;
  }
  platform::WriteBuffered(output, piece.overflow.data(), piece.overflow.size());
  platform::WriteBuffered(output, piece.output.buffer, piece.output.end);
}

// With the crew's mutex held by `lock`: unless another worker is at it,
// writes out the pieces that are done, in order, up to the first that is not.
void WriteOutDone(Crew& crew, std::unique_lock<std::mutex>& lock) {
  if (crew.writing) return;
  crew.writing = true;
  while (crew.writtenOut < crew.handedOut && crew[crew.writtenOut].done) {
    Piece& piece = crew[crew.writtenOut];
    lock.unlock();
    WriteOut(piece, *crew.output, *crew.settings);
    lock.lock();
    piece.done = false;
    ++crew.writtenOut;
    if (crew.readerSleeps) crew.wroteOne.notify_one();
  }
  crew.writing = false;
}

// Takes the next piece handed out that no thread has taken, into `number`;
// false when there is none.
bool Take(Crew& crew, std::size_t& number) {
  std::size_t next = crew.taken;
  while (next < crew.handedOut) {
    if (crew.taken.compare_exchange_weak(next, next + 1)) {
      number = next;
      return true;
    }
  }
  return false;
}

// Reformats the piece `number`, taken, then writes out the pieces that are
// done.
void Reformat(Crew& crew, std::size_t number) {
  Piece& piece = crew[number];
  try {
    ReformatStream(piece.input, piece.output, *crew.settings);
  } catch (const std::bad_alloc&) {
    piece.outOfMemory = true;
  }
  std::unique_lock lock(crew.mutex);
  crew.holdsNul = crew.holdsNul || piece.input.holdsNul;
  crew.fileEntry = crew.fileEntry || piece.input.fileEntry;
  piece.done = true;
  WriteOutDone(crew, lock);
}

// Takes the next piece for a worker, into `number`, spinning and then
// sleeping until one is handed out; false once the crew stops.
bool NextPiece(Crew& crew, std::size_t& number) {
  bool took = false;
  // `stopping` is looked at first: once it is set, every piece has been
  // handed out.
  auto tookOrStops = [&] {
    const bool stops = crew.stopping;
    took = Take(crew, number);
    return took || stops;
  };
  if (tookOrStops()) return took;
  if (crew.spins && SpinUntil(tookOrStops)) return took;
  // Counted as asleep before it looks a last time, and that with the
  // mutex held, which the reading thread takes before it wakes one: a
  // piece handed out meanwhile is either seen here or wakes this thread.
  std::unique_lock lock(crew.mutex);
  ++crew.sleepingWorkers;
  while (!tookOrStops()) crew.handedOutOne.wait(lock);
  --crew.sleepingWorkers;
  return took;
}

void Work(Crew& crew) {
  std::size_t number = 0;
  while (NextPiece(crew, number)) Reformat(crew, number);
}

// Reads from `input` into a buffer that holds `have` bytes until it holds
// `size`, or has no room for a whole packet of a packet pipe, which drops
// what a read has no room for. True when the input ended first, a read
// failed (FileStatus set), or an input that checks its kind showed a NUL.
bool Fill(platform::TextFile& input, char* buffer, std::size_t& have, std::size_t size) {
  while (have < size && platform::kTextBufferSize - have >= platform::kLeastSafeRead) {
    if (platform::FileStatusSet() || (input.checksKind && input.holdsNul)) return true;
    long n = platform::ReadInto(input, buffer + have, platform::kTextBufferSize - have);
    if (n <= 0) return true;
    if (input.checksKind) platform::NoteBlock(input, buffer + have, static_cast<std::size_t>(n));
    have += static_cast<std::size_t>(n);
  }
  return input.checksKind && input.holdsNul;
}

// The piece `number` holds `size` bytes of the list: a worker may take it.
void HandOut(Crew& crew, std::size_t number, std::size_t size) {
  Piece& piece = crew[number];
  platform::Attach(piece.input, platform::kNoHandle);
  piece.input.end = size;
  piece.size = size;
  platform::Attach(piece.output, platform::kNoHandle);
  piece.overflow.clear();
  piece.dropped = false;
  piece.outOfMemory = false;
  ++crew.handedOut;
  if (crew.sleepingWorkers > 0) {
    // A worker that counted itself asleep holds the mutex until it sleeps:
    // taking it here makes sure that the wake-up finds it asleep.
    { std::lock_guard lock(crew.mutex); }
    crew.handedOutOne.notify_one();
  }
}

// Waits until no more than `inFlight` pieces are handed out and not
// written yet.
void WaitForWrites(Crew& crew, std::size_t inFlight) {
  // Only this thread hands out pieces.
  auto written = [&crew, inFlight] { return crew.handedOut - crew.writtenOut <= inFlight; };
  while (!written()) {
    if (crew.spins && SpinUntil(written)) break;
    std::unique_lock lock(crew.mutex);
    if (written()) break;
    crew.readerSleeps = true;
    crew.wroteOne.wait(lock);
    crew.readerSleeps = false;
  }
}

// Reads the next piece and hands it out, into `number`; false once nothing
// more is read into pieces. Where each thread reads its own pieces, with
// `inputMutex` held, and the piece is this thread's to reformat.
bool ReadPiece(Crew& crew, std::size_t& number) {
  if (crew.inputDone) return false;
  const std::size_t next = crew.next;
  char* bytes = crew[next].input.buffer;
  const bool ended = Fill(*crew.input, bytes, crew.have, crew.pieceSize);
  crew.inputDone = true;
  if (platform::FileStatusSet()) return false;
  const std::size_t cut = ended ? crew.have : LastPieceStart(std::string_view(bytes, crew.have));
  if (cut == 0) {
    crew.streamRest = true;
    return false;
  }
  // Pieces `next` and `next + 1` must be free of the ring's others.
  WaitForWrites(crew, crew.ring.size() - 2);
  std::memcpy(crew[next + 1].input.buffer, bytes + cut, crew.have - cut);
  HandOut(crew, next, cut);
  crew.have -= cut;
  crew.next = next + 1;
  crew.inputDone = ended;
  number = next;
  return true;
}

// Reads a piece and reformats it, in turn with the other threads, until
// nothing more is read into pieces.
void ReadAndReformat(Crew& crew) {
  std::size_t number = 0;
  for (;;) {
    std::unique_lock lock(crew.inputMutex, std::defer_lock);
    if (!crew.spins || !SpinUntil([&lock] { return lock.try_lock(); })) lock.lock();
    const bool read = ReadPiece(crew, number);
    lock.unlock();
    if (!read) return;
    Reformat(crew, number);
  }
}

// Once every piece handed out is written: the list's input holds a NUL
// byte, or a line that opens a file entry, when one of the pieces did.
void TakeNotesFromPieces(Crew& crew, platform::TextFile& input) {
  WaitForWrites(crew, 0);
  std::lock_guard lock(crew.mutex);
  input.holdsNul = input.holdsNul || crew.holdsNul;
  input.fileEntry = input.fileEntry || crew.fileEntry;
}

// Starts the workers; false when not one could be started.
bool StartCrew(Crew& crew, platform::TextFile& output, const Settings& settings, const PieceLayout& layout) {
  const std::size_t workers = layout.workers;
  crew.output = &output;
  crew.settings = &settings;
  crew.spins = layout.spins;
  try {
    // One piece for each worker, one being read (or reformatted by the
    // calling thread), one for the bytes after its last cut, and one
    // written out meanwhile.
    for (std::size_t i = 0; i < workers + 3; ++i) {
      // Default-initialised: make_unique would zero both buffers, and so
      // make every page of them resident before it holds any text.
      Piece& piece = *crew.ring.emplace_back(new Piece);
      piece.output.spill = KeepOverflow;
      piece.output.spillTo = &piece;
    }
    for (std::size_t i = 0; i < workers; ++i) {
      crew.threads.emplace_back(layout.eachReads ? ReadAndReformat : Work, std::ref(crew));
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  // The threads are started only once the ring is whole.
  return !crew.threads.empty();
}

// Reads the rest of the list, from the `size` bytes at `bytes` on, as one
// stream.
void StreamFrom(platform::TextFile& input, platform::TextFile& output, const Settings& settings, const char* bytes,
                std::size_t size) {
  if (bytes != input.buffer) std::memcpy(input.buffer, bytes, size);
  input.pos = 0;
  input.end = size;
  ReformatStream(input, output, settings);
}

}  // namespace

PieceLayout DefaultPieceLayout() {
  PieceLayout layout;
  unsigned processors = platform::UsableProcessors();
  layout.eachReads = processors > 1 && processors <= kMostWorkers;
  if (layout.eachReads) {
    layout.workers = processors - 1;
  } else if (processors > 1) {
    layout.workers = kMostWorkers;
  }
  layout.spins = processors > 2;
  return layout;
}

std::size_t LastPieceStart(std::string_view bytes) {
  for (std::size_t i = bytes.size(); i-- > 1;) {
    if (bytes[i - 1] == kLF && bytes[i] != ' ' && bytes[i] != kEndMark) return i;
  }
  return 0;
}

void ReformatInPieces(platform::TextFile& input, platform::TextFile& output, const Settings& settings,
                      const PieceLayout& layout) {
  const std::size_t pieceSize = std::min(layout.pieceSize, platform::kTextBufferSize);
  if (input.handle == platform::kNoHandle || input.pos != 0 || input.heldMarks != 0 || layout.workers == 0 ||
      pieceSize == 0) {
    ReformatStream(input, output, settings);
    return;
  }
  // The first buffer is read as a stream would read it, after what was
  // read of it already. A list seen to end in it is taken from there as one
  // stream: it was read whole. The handle is hidden from that stream so
  // that it reads no more: after the end a terminal would wait for more
  // input, and after a failed read the stream would try again.
  std::size_t have = input.end;
  if (Fill(input, input.buffer, have, platform::kTextBufferSize)) {
    const platform::Handle handle = input.handle;
    input.handle = platform::kNoHandle;
    StreamFrom(input, output, settings, input.buffer, have);
    input.handle = handle;
    return;
  }
  std::size_t cut = LastPieceStart(std::string_view(input.buffer, have));
  Crew crew;
  // Threads that read for themselves wait for the first pieces to be in place.
  std::unique_lock inputLock(crew.inputMutex, std::defer_lock);
  if (layout.eachReads) inputLock.lock();
  if (cut == 0 || !StartCrew(crew, output, settings, layout)) {
    StreamFrom(input, output, settings, input.buffer, have);
    return;
  }
  std::memcpy(crew[0].input.buffer, input.buffer, cut);
  std::memcpy(crew[1].input.buffer, input.buffer + cut, have - cut);
  HandOut(crew, 0, cut);
  crew.input = &input;
  crew.pieceSize = pieceSize;
  crew.next = 1;
  crew.have = have - cut;
  if (layout.eachReads) {
    inputLock.unlock();
    Reformat(crew, 0);
    ReadAndReformat(crew);
  } else {
    std::size_t number = 0;
    while (ReadPiece(crew, number)) {
    }
  }
  TakeNotesFromPieces(crew, input);
  // Once nothing more is read into pieces, no thread moves the rest on.
  if (crew.streamRest) StreamFrom(input, output, settings, crew[crew.next].input.buffer, crew.have);
}

}  // namespace listhop::reformat
