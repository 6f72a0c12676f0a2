// Whole numbers, the prefix parameter and MARGIN over arbitrary bytes.
//
// The input is read three ways: as a whole number, as the second parameter
// (prepipe[:postpipe]) and, up to its first NUL, as the value of MARGIN (set through putenv).
// Each result must equal the plain model; a prefix that parses holds 1 to 78
// spaces on each side and reports its length; the margin is 47 to 125.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/read_settings.h"
#include "reference.h"
#include "text/read_whole_number.h"

namespace {

using listhop::fuzz::Escaped;
using listhop::fuzz::RefNumber;
using listhop::fuzz::RefWholeNumber;

void CheckWholeNumber(std::string_view text) {
  const listhop::text::WholeNumber got = listhop::text::ReadWholeNumber(text);
  const RefNumber want = RefWholeNumber(text);
  FUZZ_CHECK(got.ok() == want.ok, Escaped(text));
  if (want.ok) {
    FUZZ_CHECK(got.value == want.value, Escaped(text) + " gave " + std::to_string(got.value));
    return;
  }
  FUZZ_CHECK(got.value == 0, Escaped(text));
  FUZZ_CHECK(got.errorPosition >= 1 && got.errorPosition <= text.size() + 1, Escaped(text));
  // A bad character is named exactly, unless the digits before it already
  // ran out of range (then either place may be reported).
  if (want.badCharacter != 0) {
    const RefNumber before = RefWholeNumber(text.substr(0, want.badCharacter - 1));
    const bool rangeFailureBefore = !before.ok && before.badCharacter == 0;
    if (!rangeFailureBefore) {
      FUZZ_CHECK(got.errorPosition == want.badCharacter, Escaped(text) + " at " + std::to_string(got.errorPosition));
    }
  }
}

// One prefix number: its value modulo 256, accepted from 1 to 78.
bool RefPipeNumber(std::string_view text, std::size_t& count) {
  const RefNumber n = RefWholeNumber(text);
  const unsigned low = static_cast<std::uint32_t>(n.value) & 0xFFu;
  if (!n.ok || low < 1 || low > 78) return false;
  count = low;
  return true;
}

void CheckPipes(std::string_view parameter) {
  listhop::text::Line pre(" "), post(" ");
  std::uint8_t length = 0;
  const bool ok = listhop::driver::ParsePipes(parameter, pre, post, length);

  const std::string_view cut = parameter.substr(0, 5);
  const std::size_t colon = cut.find(':');
  std::size_t wantPre = 1, wantPost = 1;
  const bool wantOk =
      colon == std::string_view::npos || colon == 0
          ? RefPipeNumber(cut, wantPre)
          : RefPipeNumber(cut.substr(0, colon), wantPre) && RefPipeNumber(cut.substr(colon + 1), wantPost);
  FUZZ_CHECK(ok == wantOk, Escaped(parameter));
  if (!ok) return;
  FUZZ_CHECK(pre.size() >= 1 && pre.size() <= 78 && post.size() >= 1 && post.size() <= 78, Escaped(parameter));
  FUZZ_CHECK(pre.view() == std::string(pre.size(), ' ') && post.view() == std::string(post.size(), ' '));
  FUZZ_CHECK(pre.size() == wantPre && post.size() == wantPost, Escaped(parameter));
  FUZZ_CHECK(length == pre.size() + 1 + post.size(), Escaped(parameter));
}

// MARGIN's entry points into this buffer, rewritten for every input, so
// the environment does not keep a copy of every value tried.
char marginEntry[4096] = "MARGIN=";
constexpr std::size_t kNameLength = 7;

void CheckMargin(std::string_view bytes) {
  const std::string value(bytes.substr(0, std::min(bytes.find('\0'), sizeof marginEntry - kNameLength - 1)));
  std::memcpy(marginEntry + kNameLength, value.c_str(), value.size() + 1);
  const unsigned margin = listhop::driver::ReadMargin();

  FUZZ_CHECK(margin >= 47 && margin <= 125, Escaped(value));
  const RefNumber n = RefWholeNumber(std::string_view(value).substr(0, 255));
  const unsigned low = static_cast<std::uint32_t>(n.value) & 0xFFu;
  const unsigned want = n.ok && low >= 47 && low <= 125 ? low : 78;
  FUZZ_CHECK(margin == want, Escaped(value) + " gave " + std::to_string(margin));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  putenv(marginEntry);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckWholeNumber(bytes);
  CheckPipes(bytes);
  CheckMargin(bytes);
  return 0;
}
