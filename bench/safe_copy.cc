// The least that a safe rewrite of some lists costs, for the benchmarks:
// each list named is copied to a new file beside it, which is synced and
// renamed over the list, and then the directory is synced.
//
//   safe_copy LIST...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool SafeCopy(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string work = dir + "/safe_copy.tmp";
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) return false;
  static char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    if (write(out, buffer, static_cast<std::size_t>(n)) != n) return false;
  }
  if (fsync(out) != 0 || close(out) != 0 || close(in) != 0) return false;
  if (rename(work.c_str(), path.c_str()) != 0) return false;
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = dirFd >= 0 && fsync(dirFd) == 0;
  if (dirFd >= 0) close(dirFd);
  return synced;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!SafeCopy(argv[i])) {
      std::perror(argv[i]);
      return 1;
    }
  }
  return 0;
}
