#include "reformat/reformat_file.h"

#include "reformat/pieces.h"
#include "reformat/reformat_stream.h"

namespace listhop::reformat {

void ReformatFile(platform::TextFile& input, platform::TextFile& output, const Settings& settings) {
  // Asked of the system once a run, not once a list.
  static const PieceLayout layout = DefaultPieceLayout();
  if (layout.workers == 0) {
    ReformatStream(input, output, settings);
  } else {
    ReformatInPieces(input, output, settings, layout);
  }
}

}  // namespace listhop::reformat
