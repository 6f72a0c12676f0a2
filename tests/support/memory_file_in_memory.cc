// MemoryFile over the TextFile's own in-memory mode, for the builds that
// run the pass's tests without POSIX (Windows): the input is what stands in
// the one buffer, so at most kTextBufferSize bytes; the output goes to
// `spilled`.
#include <memory>
#include <stdexcept>

#include "dos/file_status.h"
#include "reformat/reformat_file.h"
#include "support/memory_file.h"

namespace listhop::testing {

namespace {

void Spill(void* to, const char* data, std::size_t size) { static_cast<std::string*>(to)->append(data, size); }

}  // namespace

MemoryFile::MemoryFile(const std::string& bytes) {
  if (bytes.size() > dos::kTextBufferSize) throw std::runtime_error("an in-memory file holds one buffer");
  dos::Attach(file, dos::kNoHandle);
  bytes.copy(file.buffer, bytes.size());
  file.end = bytes.size();
  file.spill = Spill;
  file.spillTo = &spilled;
}

MemoryFile::~MemoryFile() = default;

std::string MemoryFile::Contents() {
  dos::FlushBuffer(file);
  return spilled;
}

std::string Reformat(const std::string& input, const reformat::Settings& settings) {
  auto in = std::make_unique<MemoryFile>(input);
  auto out = std::make_unique<MemoryFile>();
  reformat::ReformatFile(in->file, out->file, settings);
  std::string result = out->Contents();
  if (dos::TakeFileStatus() != 0) throw std::runtime_error("the pass left a failure pending");
  return result;
}

reformat::Settings MakeSettings(int margin, int pre, int post, bool noStrip) {
  reformat::Settings settings;
  settings.NoStrip = noStrip;
  settings.RightMargin = static_cast<std::uint8_t>(margin);
  settings.PrePipe = text::Line(std::string(static_cast<std::size_t>(pre), ' '));
  settings.PostPipe = text::Line(std::string(static_cast<std::size_t>(post), ' '));
  return settings;
}

}  // namespace listhop::testing
