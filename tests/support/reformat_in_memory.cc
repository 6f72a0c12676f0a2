// The pass over a list held in a MemoryFile, for either kind of MemoryFile.
#include <memory>
#include <stdexcept>

#include "platform/file_status.h"
#include "reformat/reformat_file.h"
#include "support/memory_file.h"

namespace listhop::testing {

std::string Reformat(const std::string& input, const reformat::Settings& settings) {
  auto in = std::make_unique<MemoryFile>(input);
  auto out = std::make_unique<MemoryFile>();
  reformat::ReformatFile(in->file, out->file, settings);
  std::string result = out->Contents();
  // Checked after Contents, which flushes what is still buffered, so a failure in that last flush
  // is seen too.
  if (platform::TakeFileStatus() != 0) throw std::runtime_error("the pass left a failure pending");
  return result;
}

reformat::Settings MakeSettings(int margin, int pre, int post, bool noStrip) {
  reformat::Settings settings;
  settings.NoStrip = noStrip;
  // Only the low 8 bits are kept: 79 stays 79, but 256 would become 0.
  settings.RightMargin = static_cast<std::uint8_t>(margin);
  // `pre` and `post` count blanks, so 2 gives two spaces. They must not be negative, as the cast
  // would make a huge length.
  settings.PrePipe = text::Line(std::string(static_cast<std::size_t>(pre), ' '));
  settings.PostPipe = text::Line(std::string(static_cast<std::size_t>(post), ' '));
  return settings;
}

}  // namespace listhop::testing
