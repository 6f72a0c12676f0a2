// Seeded generator of realistic file lists for the benchmarks: conference
// titles, separator lines, blank lines and file entries with their header in
// the fixed columns and one to six continuation lines, some of them info
// lines. Lines end in CR LF. The same seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace listhop::bench {

class ListGenerator {
 public:
  explicit ListGenerator(std::uint32_t seed) : rng_(seed) {}

  // Appends sections (a title, entries, now and then a note) to `out`
  // until it holds at least `bytes` bytes; the last entry is finished.
  void AppendList(std::string& out, std::size_t bytes);

  // One entry header line, without its line end.
  std::string HeaderLine();
  // One continuation line of an entry: 31 spaces, "| " and description
  // text, or, now and then, an info line ("Uploaded by: " and the like).
  std::string ContinuationLine();
  // Description text as it stands behind the header or the "| ", with the
  // odd doubled space, box character or control code that cleaning removes.
  std::string DescriptionText(std::size_t maxLength);

 private:
  // mt19937 and plain arithmetic, unlike the standard distributions, give
  // the same numbers with every standard library.
  int Pick(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<std::uint32_t>(hi - lo + 1)); }
  const char* Word();
  std::string FileName();
  std::string Title();
  void AppendEntry(std::vector<std::string>& lines);

  std::mt19937 rng_;
};

}  // namespace listhop::bench
