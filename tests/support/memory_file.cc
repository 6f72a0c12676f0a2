#include "support/memory_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "dos/file_status.h"
#include "reformat/reformat_file.h"

namespace listhop::testing {

MemoryFile::MemoryFile(const std::string& bytes) {
  // A file with no name left: as anonymous as a POSIX system makes one.
  char name[] = "/tmp/listhop-memory-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  unlink(name);
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write failed");
  }
  lseek(fd, 0, SEEK_SET);
  dos::Attach(file, HandleOf(fd));
}

MemoryFile::~MemoryFile() { close(FdOf(file.handle)); }

std::string MemoryFile::Contents() {
  dos::FlushBuffer(file);
  std::string out;
  char buffer[4096];
  ssize_t n;
  off_t offset = 0;
  while ((n = pread(FdOf(file.handle), buffer, sizeof buffer, offset)) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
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
