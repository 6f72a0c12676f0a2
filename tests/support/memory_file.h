// Runs text-file code over bytes in memory, through anonymous files.
#pragma once

#include <string>

#include "platform/text_file.h"
#include "reformat/entry_settings.h"

namespace listhop::testing {

// The descriptor behind a handle, and back, for the tests that run on POSIX.
inline int FdOf(platform::Handle handle) { return static_cast<int>(handle); }
inline platform::Handle HandleOf(int fd) { return static_cast<platform::Handle>(fd); }

// A TextFile opened on an anonymous file that holds `bytes`.
struct MemoryFile {
  explicit MemoryFile(const std::string& bytes = "");
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Everything written to the file so far (after flushing its buffer).
  std::string Contents();

  platform::TextFile file;
  // Where the TextFile's in-memory mode puts what it writes
  // (memory_file_in_memory.cc, which needs no POSIX).
  std::string spilled;
};

// The pass over `input` with `settings`; FileStatus must be clear after it.
std::string Reformat(const std::string& input, const reformat::Settings& settings = {});

// Settings with a margin and a prefix of pre and post spaces.
reformat::Settings MakeSettings(int margin, int pre = 1, int post = 1, bool noStrip = false);

}  // namespace listhop::testing
