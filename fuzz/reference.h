// Plain, slow models of the documented rules, written apart from the product
// code so the fuzzers can compare the two. They work on std::string, with no
// shared helpers from src/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace listhop::fuzz {

// A failed invariant: says which one and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(condition, ...)                                                  \
  do {                                                                              \
    if (!(condition)) ::listhop::fuzz::Fail(#condition __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

// Bytes shown with C escapes, for failure messages.
inline std::string Escaped(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    }
  }
  return out + "\"";
}

// --- Whole numbers ---------------------------------------------------------

struct RefNumber {
  bool ok = false;
  std::int32_t value = 0;
  // A failure at a character (not a range failure): its 1-based position.
  std::size_t badCharacter = 0;
};

// Blanks, an optional sign, "$" and hex digits or decimal digits, nothing
// after. Decimal must fit int32; hex keeps its low 32 bits; "-" and a zero
// value fails.
inline RefNumber RefWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool minus = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) minus = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  const std::string_view digits = text.substr(i);
  if (digits.empty()) return {false, 0, text.size() + 1};
  for (std::size_t k = 0; k < digits.size(); ++k) {
    char c = digits[k];
    bool isDigit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!isDigit) return {false, 0, i + k + 1};
  }
  if (hex) {
    std::uint32_t low = 0;
    for (char c : digits) {
      unsigned d = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
      low = (low << 4) | d;
    }
    if (minus && low == 0) return {};
    if (minus) low = ~low + 1u;
    return {true, static_cast<std::int32_t>(low), 0};
  }
  // Decimal: drop leading zeros, then compare against the int32 range as text.
  std::size_t first = digits.find_first_not_of('0');
  std::string_view significant = first == std::string_view::npos ? std::string_view() : digits.substr(first);
  if (significant.empty()) return minus ? RefNumber{} : RefNumber{true, 0, 0};
  const std::string_view limit = minus ? "2147483648" : "2147483647";
  if (significant.size() > limit.size() || (significant.size() == limit.size() && significant > limit)) return {};
  std::int64_t value = std::stoll(std::string(significant));
  return {true, static_cast<std::int32_t>(minus ? -value : value), 0};
}

// --- Reading list lines ----------------------------------------------------

// Lines as the README gives the rules: CR LF, lone CR and lone LF end a line;
// code 26 bytes that run to the end are dropped; any other code 26 ends its
// line, taking a CR LF, CR or LF right behind it along; a line keeps its first
// 255 characters. There is always at least one line.
inline std::vector<std::string> RefReadLines(std::string_view bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == 26) --end;
  const std::string_view body = bytes.substr(0, end);
  auto isStop = [](char c) { return c == 13 || c == 10 || c == 26; };

  std::vector<std::string> lines;
  std::size_t i = 0;
  do {
    std::string line;
    while (i < body.size() && !isStop(body[i])) {
      if (line.size() < 255) line += body[i];
      ++i;
    }
    if (i < body.size()) {
      char stop = body[i++];
      if (stop == 26 && i < body.size() && (body[i] == 13 || body[i] == 10)) stop = body[i++];
      if (stop == 13 && i < body.size() && body[i] == 10) ++i;
    }
    lines.push_back(line);
  } while (i < body.size());
  return lines;
}

// --- The pass ----------------------------------------------------------------

struct RefSettings {
  std::size_t margin = 78;
  std::string prefix = " | ";
  bool noStrip = false;
};

inline bool RefRetained(unsigned char c) {
  return (c >= 32 && c <= 168) || (c >= 171 && c <= 173) || (c >= 224 && c <= 239) || c == 246 ||
         (c >= 251 && c <= 253);
}

// Unwanted codes to spaces, runs of spaces to one, spaces off the end, then
// spaces and "|" off the start.
inline std::string RefClean(std::string_view text) {
  std::string filtered;
  for (unsigned char c : text) {
    char kept = RefRetained(c) ? static_cast<char>(c) : ' ';
    if (kept == ' ' && !filtered.empty() && filtered.back() == ' ') continue;
    filtered += kept;
  }
  while (!filtered.empty() && filtered.back() == ' ') filtered.pop_back();
  std::size_t start = filtered.find_first_not_of(" |");
  return start == std::string::npos ? std::string() : filtered.substr(start);
}

inline bool RefIsHeader(const std::string& line) {
  return line.size() >= 31 && static_cast<unsigned char>(line[0]) > 32 &&
         RefWholeNumber(std::string_view(line).substr(14, 7)).ok && line[25] == '-' && line[28] == '-' &&
         line[21] == ' ' && line[22] == ' ';
}

inline std::string RefRebuildHeader(const std::string& line) {
  return line.substr(0, 31) + "  " + (line.size() > 33 ? RefClean(std::string_view(line).substr(33)) : "");
}

inline void RefJoin(std::string line, std::string& pending, bool noStrip) {
  static const char* const kMarkers[] = {"Files: ", "(Files: ", "Uploaded by: ", "Uploaded By: ", "Download Count: "};
  if (!noStrip && line.size() > 40) {
    for (const char* marker : kMarkers) {
      if (line.find(marker) == 33) {
        line.resize(33);
        break;
      }
    }
  }
  std::string cleaned = RefClean(line);
  if (cleaned.empty()) return;
  bool hyphenated =
      !pending.empty() && pending.back() == '-' && (pending.size() < 2 || pending[pending.size() - 2] != ' ');
  if (pending.empty() || (pending.back() != ' ' && !hyphenated)) pending += ' ';
  pending += cleaned;
  if (pending.size() > 255) pending.resize(255);
}

// Writes one line broken off `text` (longer than the margin) to `out` and
// gives the prefix and the rest.
inline std::string RefWrapOnce(std::vector<std::string>& out, const std::string& text, const RefSettings& s) {
  const std::size_t m = s.margin;
  std::size_t at = m + 1;  // 1-based break position
  for (std::size_t pos = m + 1; pos > s.prefix.size(); --pos) {
    if (text[pos - 1] == ' ' || text[pos - 1] == '-') {
      at = pos;
      break;
    }
  }
  const char breakChar = text[at - 1];
  std::string tail = text.substr(at);
  if (breakChar == ' ') {
    out.push_back(text.substr(0, at - 1));
  } else if (at > m) {
    out.push_back(text.substr(0, at - 1));
    tail.insert(tail.begin(), breakChar);
  } else {
    out.push_back(text.substr(0, at));
  }
  return s.prefix + tail;
}

// The lines the pass writes for the lines it reads, without line ends.
inline std::vector<std::string> RefPass(const std::vector<std::string>& lines, const RefSettings& s) {
  std::vector<std::string> out;
  bool inEntry = false;
  bool first = true;
  std::string pending;
  for (const std::string& line : lines) {
    if (inEntry && !line.empty() && line[0] == ' ') {
      RefJoin(line, pending, s.noStrip);
    } else {
      if (!first) out.push_back(pending);
      inEntry = RefIsHeader(line);
      pending = inEntry ? RefRebuildHeader(line) : line;
    }
    while (inEntry && pending.size() > s.margin) pending = RefWrapOnce(out, pending, s);
    first = false;
  }
  out.push_back(pending);
  return out;
}

}  // namespace listhop::fuzz
