// MemoryFile over the TextFile's own in-memory mode, for the builds that
// run the pass's tests without POSIX (Windows): the input is what stands in
// the one buffer, so at most kTextBufferSize bytes; the output goes to
// `spilled`.
#include <stdexcept>

#include "support/memory_file.h"

namespace listhop::testing {

namespace {

void Spill(void* to, const char* data, std::size_t size) { static_cast<std::string*>(to)->append(data, size); }

}  // namespace

MemoryFile::MemoryFile(const std::string& bytes) {
  if (bytes.size() > platform::kTextBufferSize) throw std::runtime_error("an in-memory file holds one buffer");
  platform::Attach(file, platform::kNoHandle);
  bytes.copy(file.buffer, bytes.size());
  file.end = bytes.size();
  file.spill = Spill;
  file.spillTo = &spilled;
}

MemoryFile::~MemoryFile() = default;

std::string MemoryFile::Contents() {
  platform::FlushBuffer(file);
  return spilled;
}

}  // namespace listhop::testing
