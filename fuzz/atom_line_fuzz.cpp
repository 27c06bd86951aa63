// The atom-line parse on one arbitrary line, two ways: the general parse and the
// one-pass parse of plain lines. Whenever the plain parse accepts a line it must
// give exactly what the general parse gives; neither may crash or read too far.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "config/atom_block.h"
#include "config/text/text_input.h"
#include "fuzz/fuzz_support.h"

namespace {

bool SAME_LINE(const ATOM_LINE& a, const ATOM_LINE& b) {
  if (a.NUMBER != b.NUMBER || a.ELEMENT[0] != b.ELEMENT[0] || a.ELEMENT[1] != b.ELEMENT[1] || a.LABEL != b.LABEL)
    return false;
  if (std::memcmp(a.F, b.F, sizeof a.F) != 0) return false;  // bit for bit: -0.0 is not 0.0
  if (a.NTRAILING != b.NTRAILING) return false;
  for (int k = 1; k <= a.NTRAILING; ++k)
    if (a.TRAILING_INTS(k) != b.TRAILING_INTS(k)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte is the atom's place in the block. The line is the text up to
  // the first LF; as in a read buffer, the rest of the input follows it, then
  // INPUT_SLACK digits: nothing after the line may change what it gives.
  const std::int64_t i = 1 + data[0];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t length = std::min(bytes.find('\n'), bytes.size());
  bytes.append(INPUT_SLACK, '9');
  const std::string_view line(bytes.data(), length);

  ATOM_LINE general;
  const bool general_ok = PARSE_ATOM_LINE(line, i, general);
  if (general_ok)
    FUZZ_CHECK(general.NTRAILING == 0 || general.NTRAILING == 1 || general.NTRAILING == 3 || general.NTRAILING == 4);
  ATOM_LINE plain;
  if (PARSE_PLAIN_ATOM_LINE(line, i, plain)) {
    FUZZ_CHECK(general_ok);
    FUZZ_CHECK(SAME_LINE(general, plain));
  }
  return 0;
}
