// Path handling of the first parameter over arbitrary bytes: ExpandPath,
// SplitPath and NormalizeSpec.
//
// ExpandPath must equal a plain model (the current directory before a
// relative text, then "." dropped and ".." taking the component before it);
// its result is absolute, holds no "." or ".." component and expands to
// itself. SplitPath cuts at the last separator. NormalizeSpec gives a full
// directory ending in the separator and a pattern inside it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reference.h"
#include "select/filespec.h"

namespace {

using listhop::fuzz::Escaped;

std::string WorkingDirectory() {
  std::string buffer(4096, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  buffer.resize(buffer.find('\0'));
  return buffer;
}

std::vector<std::string> Components(std::string_view absolute) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  for (;;) {
    std::size_t slash = absolute.find('/', start);
    parts.emplace_back(absolute.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

std::string RefExpandPath(std::string_view path, const std::string& cwd) {
  std::string full;
  if (path.empty() || path[0] != '/') {
    if (!cwd.empty() && cwd[0] == '/') full = cwd;
    if (full.empty() || full.back() != '/') full += '/';
  }
  full += path;
  std::vector<std::string> kept;
  for (const std::string& part : Components(full)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out = "/";
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
  return out;
}

void CheckSplit(const std::string& path) {
  const listhop::select::SplitParts parts = listhop::select::SplitPath(path);
  FUZZ_CHECK(parts.directory + parts.name == path, Escaped(path));
  FUZZ_CHECK(parts.name.find('/') == std::string::npos, Escaped(path));
  FUZZ_CHECK(parts.directory.empty() || parts.directory.back() == '/', Escaped(path));
  FUZZ_CHECK(path.find('/') == std::string::npos || !parts.directory.empty(), Escaped(path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string cwd = WorkingDirectory();
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  const std::string full = listhop::select::ExpandPath(path);
  FUZZ_CHECK(!full.empty() && full[0] == '/', Escaped(path) + " -> " + Escaped(full));
  for (const std::string& part : Components(full)) {
    FUZZ_CHECK(part != "." && part != "..", Escaped(path) + " -> " + Escaped(full));
  }
  FUZZ_CHECK(full == RefExpandPath(path, cwd),
             Escaped(path) + " -> " + Escaped(full) + ", model " + Escaped(RefExpandPath(path, cwd)));
  FUZZ_CHECK(listhop::select::ExpandPath(full) == full, Escaped(full));
  CheckSplit(full);
  CheckSplit(std::string(path));

  // Real parameters hold no NUL; the file system sees the text before one.
  const listhop::select::FileSpecification spec = listhop::select::NormalizeSpec(path.substr(0, path.find('\0')));
  const std::string& dir = spec.FileDir;
  FUZZ_CHECK(!dir.empty() && dir.front() == '/' && dir.back() == '/', Escaped(path) + " dir " + Escaped(dir));
  FUZZ_CHECK(spec.FileSpec.compare(0, dir.size(), dir) == 0, Escaped(path) + " spec " + Escaped(spec.FileSpec));
  FUZZ_CHECK(spec.FileSpec.find('/', dir.size()) == std::string::npos, Escaped(spec.FileSpec));
  return 0;
}
