// Writes generated lists for the benchmarks.
//
//   make_lists SEED BYTES FILE          one list of about BYTES bytes
//   make_lists SEED BYTES DIR COUNT     COUNT lists of about BYTES bytes in DIR
#include <cstdio>
#include <cstdlib>
#include <string>

#include "list_generator.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_lists SEED BYTES FILE | make_lists SEED BYTES DIR COUNT\n");
    return 2;
  }
  listhop::bench::ListGenerator generator(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
  std::string target = argv[3];
  long count = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0;

  std::string list;
  list.reserve(bytes + 4096);
  if (argc == 4) {
    generator.AppendList(list, bytes);
    if (!WriteFile(target, list)) {
      std::perror(target.c_str());
      return 1;
    }
    return 0;
  }
  for (long i = 0; i < count; ++i) {
    list.clear();
    generator.AppendList(list, bytes);
    char name[32];
    std::snprintf(name, sizeof name, "/L%05ld.LST", i);
    if (!WriteFile(target + name, list)) {
      std::perror((target + name).c_str());
      return 1;
    }
  }
  return 0;
}
