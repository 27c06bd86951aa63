// The atom block on arbitrary lines: READ_ATOM_BLOCK over a source in memory,
// with a declared atom count chosen by the first byte (none, small, or the
// largest 32-bit count), then the element-run count on what it read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/atom_block.h"
#include "config/element_runs.h"
#include "config/mod_commons.h"
#include "config/text/run_end.h"
#include "config/text/text_input.h"
#include "fuzz/fuzz_support.h"

namespace {

// Declared counts: 0 and -1 read to the end of the file; the largest one must
// cost only the lines that are there.
constexpr std::int32_t DECLARED[] = {0, 1, 2, 3, 4, 7, 64, -1, 2147483647};

// Not a file of the scratch folder: the block sizes its arrays from the lines it meets.
constexpr const char* SOURCE_NAME = "atoms.rmc6f";

void CHECK_BLOCK(bool counted, std::int32_t declared) {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  const std::int64_t n = R.NATOMS;
  if (counted) FUZZ_CHECK(n == declared);
  FUZZ_CHECK(n >= 0);
  FUZZ_CHECK(R.ELEMENT_SYMBOL.SIZE() >= n && R.ATOM_NUMBER.SIZE() >= n && R.ATOM_LABEL.SIZE() >= n);
  FUZZ_CHECK(R.ATOMS.ROWS() == 3 && R.ATOMS.COLS() >= n && R.LINE_GAVE.SIZE() >= n);
  if (R.REFERENCE_NUMBER.ALLOCATED()) FUZZ_CHECK(R.REFERENCE_NUMBER.SIZE() >= n);
  if (R.REFERENCE_CELL.ALLOCATED()) FUZZ_CHECK(R.REFERENCE_CELL.ROWS() >= n && R.REFERENCE_CELL.COLS() == 3);
  FUZZ_CHECK(!R.REFERENCE_CELL.ALLOCATED() || R.REFERENCE_NUMBER.ALLOCATED());
  for (std::int64_t i = 1; i <= n; ++i) {
    const std::uint8_t gave = R.LINE_GAVE(i);
    FUZZ_CHECK((gave & ~(GAVE_REFERENCE_NUMBER | GAVE_CELL_INDICES)) == 0);
    if (gave & GAVE_REFERENCE_NUMBER) FUZZ_CHECK(R.REFERENCE_NUMBER.ALLOCATED());
    if (gave & GAVE_CELL_INDICES) FUZZ_CHECK(R.REFERENCE_CELL.ALLOCATED());
  }
}

void CHECK_RUNS() {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  FUZZ_CHECK(R.NTYPES >= 1 && R.NTYPES <= R.NATOMS && R.NI.SIZE() == R.NTYPES);
  std::int64_t sum = 0;
  for (std::int64_t t = 1; t <= R.NTYPES; ++t) {
    FUZZ_CHECK(R.NI(t) >= 1);
    sum += R.NI(t);
  }
  FUZZ_CHECK(sum == R.NATOMS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  ENTER_SCRATCH_FOLDER();
  QUIET_CONSOLE();
  RESET_MOD_COMMONS();
  const std::int32_t declared = DECLARED[data[0] % (sizeof DECLARED / sizeof DECLARED[0])];
  const bool counted = declared > 0;
  MOD_COMMONS.NATOMS = declared;

  INPUT_SOURCE src;
  OPEN_MEMORY_INPUT(src, std::string(reinterpret_cast<const char*>(data) + 1, size - 1), SOURCE_NAME);
  try {
    const int status = READ_ATOM_BLOCK(src, SOURCE_NAME);
    // A counted block returns on its last atom line; an uncounted one at the end.
    FUZZ_CHECK(counted ? status == READ_OK : status == READ_END);
    CHECK_BLOCK(counted, declared);
    if (MOD_COMMONS.NATOMS >= 1) {
      CALCULATE_NI();
      CHECK_RUNS();
    }
  } catch (const RUN_END& end) {
    // The early end of a counted block is the program's own stop; a malformed
    // line or exhausted memory is an error report.
    FUZZ_CHECK(end.status == EXIT_ERROR || (end.status == EXIT_STOP && counted));
  }
  CLOSE_INPUT(src);
  RESET_MOD_COMMONS();
  return 0;
}
