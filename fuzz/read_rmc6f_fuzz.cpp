// The whole configuration reader on arbitrary file contents: the bytes become
// fuzz.rmc6f in a scratch folder, XOTA_READ_RMC6F reads it, and every end of the
// run (an exception) must carry a known status. Folding and reports are not run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "config/fixed_text.h"
#include "config/mod_commons.h"
#include "config/read_rmc6f.h"
#include "config/text/run_end.h"
#include "fuzz/fuzz_support.h"

namespace {

// A configuration the reader returns must be whole: its atoms, element runs
// that cover them, and finite or non-finite but set geometry.
void CHECK_LOADED() {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  FUZZ_CHECK(R.NATOMS >= 1);
  FUZZ_CHECK(R.ELEMENT_SYMBOL.SIZE() >= R.NATOMS && R.ATOMS.COLS() >= R.NATOMS);
  FUZZ_CHECK(R.NTYPES >= 1 && R.NI.SIZE() == R.NTYPES);
  std::int64_t sum = 0;
  for (std::int64_t t = 1; t <= R.NTYPES; ++t) sum += R.NI(t);
  FUZZ_CHECK(sum == R.NATOMS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ENTER_SCRATCH_FOLDER();
  QUIET_CONSOLE();
  RESET_MOD_COMMONS();
  WRITE_INPUT_FILE(data, size);
  try {
    XOTA_READ_RMC6F(MAKE_TEXT<80>("fuzz"));
    CHECK_LOADED();
  } catch (const RUN_END& end) {
    FUZZ_CHECK(end.status == EXIT_STOP || end.status == EXIT_ERROR);
  } catch (const std::bad_alloc&) {
    // main() turns it into the out-of-memory report; the reader's own arrays
    // report it themselves, so this is only what a standard container threw.
  }
  RESET_MOD_COMMONS();
  return 0;
}
