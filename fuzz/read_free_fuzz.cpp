// Free-format reading of arbitrary text into a mix of integer, real and text
// targets, from a text in memory and from an input source over the same bytes,
// with line reads between. The first bytes choose the targets; the rest is text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/text/text_input.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int MOST_TARGETS = 9;
constexpr int MOST_SOURCE_READS = 64;  // each read takes at least one line, so this bounds the work

// One set of targets, each text in a heap block of exactly its length so that a
// write past it is caught by the address sanitizer.
struct TARGET_SET {
  std::vector<std::int32_t> ints;
  std::vector<double> reals;
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<FREE_TARGET> targets;
};

void BUILD_TARGETS(TARGET_SET& set, const std::uint8_t* kinds, int n) {
  set.ints.assign(static_cast<std::size_t>(n), -7);
  set.reals.assign(static_cast<std::size_t>(n), -7.5);
  for (int k = 0; k < n; ++k) {
    const int kind = kinds[k] % 3;
    if (kind == 0) set.targets.emplace_back(set.ints[k]);
    if (kind == 1) set.targets.emplace_back(set.reals[k]);
    if (kind == 2) {
      const int len = 1 + (kinds[k] / 3) % 100;  // up to 100 characters, as the tool's longest text
      set.texts.emplace_back(new char[len]);
      std::memset(set.texts.back().get(), '#', static_cast<std::size_t>(len));
      set.targets.emplace_back(set.texts.back().get(), len);
    }
  }
}

bool SAME_VALUES(const TARGET_SET& a, const TARGET_SET& b) {
  for (std::size_t k = 0; k < a.targets.size(); ++k) {
    const FREE_TARGET& x = a.targets[k];
    const FREE_TARGET& y = b.targets[k];
    if (x.kind == FREE_TARGET::INT && *static_cast<std::int32_t*>(x.p) != *static_cast<std::int32_t*>(y.p))
      return false;
    if (x.kind == FREE_TARGET::REAL8 && std::memcmp(x.p, y.p, sizeof(double)) != 0) return false;
    if (x.kind == FREE_TARGET::TEXT && std::memcmp(x.p, y.p, static_cast<std::size_t>(x.len)) != 0) return false;
  }
  return true;
}

bool VALID_STATUS(int status) { return status == READ_OK || status == READ_END || status == READ_ERROR; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int n = 1 + data[0] % MOST_TARGETS;
  const bool lines_between = (data[0] / MOST_TARGETS) % 2 != 0;
  if (size < 1 + static_cast<std::size_t>(n)) return 0;
  const std::uint8_t* kinds = data + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1 + n, size - 1 - n);

  // A text in memory is one line, whatever it holds.
  TARGET_SET from_text;
  BUILD_TARGETS(from_text, kinds, n);
  const int text_status = READ_FREE(text, from_text.targets);
  FUZZ_CHECK(VALID_STATUS(text_status));

  // A source over the same bytes reads line after line. For a text that is a
  // single line (no LF, no CR at its end to drop) both reads must agree.
  TARGET_SET from_source;
  BUILD_TARGETS(from_source, kinds, n);
  INPUT_SOURCE src;
  OPEN_MEMORY_INPUT(src, std::string(text), "fuzz input");
  int status = READ_FREE(src, from_source.targets);
  FUZZ_CHECK(VALID_STATUS(status));
  const bool one_line = text.find('\n') == std::string_view::npos && (text.empty() || text.back() != '\r');
  if (one_line) {
    FUZZ_CHECK(status == text_status);
    FUZZ_CHECK(SAME_VALUES(from_text, from_source));
  }

  // Go on to the end of the source, with a line read between free-format reads.
  char line[132];
  for (int k = 0; k < MOST_SOURCE_READS && status == READ_OK; ++k) {
    if (lines_between) {
      status = READ_LINE(src, line, static_cast<int>(sizeof line));
      FUZZ_CHECK(VALID_STATUS(status));
      if (status != READ_OK) break;
    }
    status = READ_FREE(src, from_source.targets);
    FUZZ_CHECK(VALID_STATUS(status));
  }
  CLOSE_INPUT(src);
  return 0;
}
