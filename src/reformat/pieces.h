// Reformatting a large list in pieces, on several threads.
//
// A line that follows an LF and starts with anything but a space or an end
// mark is never joined onto the lines before it, and nothing before it
// changes how the lines from there on are read: the pass from there on is
// the pass over what follows alone. The list is cut before such lines into
// pieces that worker threads reformat, while this thread reads the next
// pieces, or each thread reads those it reformats; the finished pieces are
// written in the order of the list.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text_file.h"
#include "reformat/entry_settings.h"

namespace listhop::reformat {

struct PieceLayout {
  // Bytes read, at least, before the next piece is cut off: a read may fill
  // the rest of the buffer. One buffer at most.
  std::size_t pieceSize = platform::kTextBufferSize;
  std::size_t workers = 0;  // none: the list is read as one stream
  // The workers spin a little for the next piece before they sleep, and the
  // reading thread for a free one.
  bool spins = false;
  // No reading thread: each thread, the calling one too, takes the input in
  // turn, reads the next piece and reformats it itself, so that its bytes
  // are reformatted on the processor that read them. `workers` threads are
  // started beside the calling one.
  bool eachReads = false;
};

// The layout for this machine. On two to four processors, one thread for
// each, the calling one among them, each reading the pieces it reformats:
// a piece read on one processor and reformatted on another costs the pass
// more than the reading thread's hand-off saves. On more, four workers and
// a reading thread that waits on its reads most of the time. None on one
// processor. The threads spin where the process may use three processors
// or more; on two, the pass keeps both busy, and a spinning thread would
// take the processor from the one it waits for.
PieceLayout DefaultPieceLayout();

// Index of the last line in `bytes` before which the list may be cut, or 0
// when there is none.
std::size_t LastPieceStart(std::string_view bytes);

// ReformatFile for an `input` read from a handle, with nothing read yet
// or its first block in the buffer and nothing of it taken. A list seen to
// end while the first buffer is filled, or with no line to cut before in
// that buffer, is read as one stream on this thread. Filling stops once
// less room is left than a read of a packet pipe needs, so a list just
// short of one buffer (past some 60 KiB) may still go to the workers. An
// input that checks its kind is read no further once it showed a NUL.
void ReformatInPieces(platform::TextFile& input, platform::TextFile& output, const Settings& settings,
                      const PieceLayout& layout);

}  // namespace listhop::reformat
