#include "reformat/text_line.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/file_status.h"
#include "text/byte_block.h"

namespace listhop::reformat {

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kEndMark = 26;

// Bytes that end the characters of a line.
constexpr std::array<bool, 256> kLineStops = [] {
  std::array<bool, 256> stops{};
  stops[13] = stops[10] = stops[26] = true;
  return stops;
}();

// Index of the first line stop in [from, to), or `to`: sixteen bytes at a
// time, then one by one. A NUL among the bytes looked at sets `holdsNul`.
std::size_t FindStop(const char* buffer, std::size_t from, std::size_t to, bool& holdsNul) {
  while (to - from >= 16) {
    text::ByteBlock bytes = text::LoadByteBlock(buffer + from);
    // The line stops and NUL are all below 27: most blocks of text hold
    // none of them and cost one comparison.
    if (text::Bits(bytes < 27) != 0) {
      if (text::Bits(bytes == 0) != 0) holdsNul = true;
      std::size_t first = text::FirstSet(text::Bits((bytes == kCR) | (bytes == kLF) | (bytes == kEndMark)));
      if (first < 16) return from + first;
    }
    from += 16;
  }
  for (; from < to; ++from) {
    unsigned char c = static_cast<unsigned char>(buffer[from]);
    if (c == 0) holdsNul = true;
    if (kLineStops[c]) return from;
  }
  return to;
}

// Buffered input is at hand, refilling when used up.
bool HasByte(platform::TextFile& in) { return in.pos < in.end || platform::FillBuffer(in); }

bool MarkIsNext(platform::TextFile& in) {
  return in.heldMarks > 0 || (in.pos < in.end && in.buffer[in.pos] == kEndMark);
}

// With a mark next: true when nothing but marks follows to the end of the
// input; they are dropped. The marks looked at are taken off the buffer and
// held in `heldMarks`, so none is lost when text follows them and none is
// looked at twice: a long run of marks costs one scan, not one per mark.
bool OnlyMarksLeft(platform::TextFile& in) {
  for (;;) {
    std::size_t i = in.pos;
    while (i < in.end && in.buffer[i] == kEndMark) ++i;
    in.heldMarks += i - in.pos;
    in.pos = i;
    if (i < in.end) return false;
    if (!platform::FillBuffer(in)) {
      in.heldMarks = 0;
      return true;
    }
  }
}

// Takes one mark that stands before more text as a line end, with a CR LF,
// CR or LF right after it.
void TakeMark(platform::TextFile& in) {
  if (OnlyMarksLeft(in)) return;
  if (in.heldMarks > 0) {
    --in.heldMarks;
  } else {
    ++in.pos;
  }
  if (in.heldMarks > 0 || !HasByte(in)) return;
  if (in.buffer[in.pos] == kCR) {
    ++in.pos;
    if (HasByte(in) && in.buffer[in.pos] == kLF) ++in.pos;
  } else if (in.buffer[in.pos] == kLF) {
    ++in.pos;
  }
}

// Skips the rest of the physical line, up to and including its line end.
void SkipLineEnd(platform::TextFile& in) {
  while (!platform::FileStatusSet() && (in.heldMarks > 0 || HasByte(in))) {
    if (MarkIsNext(in)) {
      TakeMark(in);
      return;
    }
    char c = in.buffer[in.pos];
    if (c == kCR) {
      ++in.pos;
      if (HasByte(in) && in.buffer[in.pos] == kLF) ++in.pos;
      return;
    }
    if (c == kLF) {
      ++in.pos;
      return;
    }
    in.pos = FindStop(in.buffer, in.pos, in.end, in.holdsNul);
  }
}

// The common case, taken without the general machinery: the line and its
// end lie in the buffer within 255 characters, and it ends with CR LF, or
// with a lone CR or LF that is not the buffer's last byte (a CR there may
// have its LF in the next block). Empty, with nothing consumed, otherwise.
std::optional<std::string_view> TakeLineInBuffer(platform::TextFile& in) {
  constexpr std::size_t kCapacity = text::Line::kCapacity;
  std::size_t limit = in.end - in.pos < kCapacity ? in.end : in.pos + kCapacity;
  std::size_t stop = FindStop(in.buffer, in.pos, limit, in.holdsNul);
  if (stop + 1 >= in.end || (in.buffer[stop] != kCR && in.buffer[stop] != kLF)) return std::nullopt;
  std::string_view line(in.buffer + in.pos, stop - in.pos);
  bool crLf = in.buffer[stop] == kCR && in.buffer[stop + 1] == kLF;
  in.pos = stop + (crLf ? 2 : 1);
  return line;
}

}  // namespace

std::size_t TakeUnusualLineAt(const char* at, text::Mask128 other, text::Mask128 spaces, text::ClassifiedLine& line) {
  // 128 codes 32 to 168 and no line end: the general way takes it, as
  // ClassifyUnusualLine would find, at once.
  if (other == 0) return 0;
  const std::size_t first = text::LowestSet(other);
  // A NUL or an end mark first: no line of this kind.
  if (text::StopsLine(static_cast<unsigned char>(at[first]))) return 0;
  if (!text::ClassifyUnusualLine(at, other, spaces, line)) return 0;
  const std::size_t end = LineEndSize(at + line.text.size());
  return end == 0 ? 0 : line.text.size() + end;
}

std::string_view ReadTextLine(platform::TextFile& in) {
  if (in.heldMarks == 0 && in.pos < in.end && !platform::FileStatusSet()) {
    if (std::optional<std::string_view> line = TakeLineInBuffer(in)) return *line;
  }
  text::Line& line = in.gathered;
  line.Clear();
  while (!platform::FileStatusSet() && in.heldMarks == 0 && line.size() < text::Line::kCapacity) {
    if (!HasByte(in)) return line.view();
    std::size_t room = text::Line::kCapacity - line.size();
    std::size_t limit = in.end - in.pos < room ? in.end : in.pos + room;
    std::size_t stop = FindStop(in.buffer, in.pos, limit, in.holdsNul);
    line.Append(std::string_view(in.buffer + in.pos, stop - in.pos));
    in.pos = stop;
    if (stop < limit) break;
  }
  SkipLineEnd(in);
  return line.view();
}

bool internal::AtEndOfTextSlowly(platform::TextFile& in) {
  if (platform::FileStatusSet() || (in.checksKind && in.holdsNul)) return true;
  if (in.heldMarks > 0) return false;
  if (!HasByte(in)) return true;
  return in.buffer[in.pos] == kEndMark && OnlyMarksLeft(in);
}

void WriteTextLine(platform::TextFile& out, std::string_view text) {
  if (platform::FileStatusSet()) return;
  if (out.end + text.size() + 2 > platform::kTextBufferSize) platform::FlushBuffer(out);
  std::memcpy(out.buffer + out.end, text.data(), text.size());
  out.end += text.size();
  out.buffer[out.end++] = kCR;
  out.buffer[out.end++] = kLF;
}

}  // namespace listhop::reformat
