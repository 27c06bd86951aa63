// The whole run on arbitrary file contents: the dialogue answers "fuzz", the
// bytes are fuzz.rmc6f, and the run goes through the capture, the reader, the
// folding, the tensors and the four files to the closing pause.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "averaging/main_state.h"
#include "averaging/run_driver.h"
#include "config/fixed_text.h"
#include "config/mod_commons.h"
#include "config/read_rmc6f.h"
#include "config/text/run_end.h"
#include "config/text/text_input.h"
#include "fuzz/fuzz_support.h"

namespace {

// Every site number up to the largest is a site with its lines in each report,
// and a run's work grows with its atoms: keep the inputs whose run stays small.
constexpr std::int64_t MOST_SITES = 4096;
constexpr std::int64_t MOST_ATOMS = 4096;

// Reads the file once in-process; false when it loads but is too large to analyse.
bool SMALL_ENOUGH() {
  bool small = true;
  RESET_MOD_COMMONS();
  try {
    XOTA_READ_RMC6F(MAKE_TEXT<80>("fuzz"));
    const CONFIGURATION_RECORD& R = MOD_COMMONS;
    small = R.NATOMS <= MOST_ATOMS;
    if (small && R.REFERENCE_NUMBER.ALLOCATED())
      for (std::int64_t i = 1; i <= R.NATOMS; ++i) small = small && R.REFERENCE_NUMBER(i) <= MOST_SITES;
  } catch (const RUN_END&) {
  } catch (const std::bad_alloc&) {
  }
  RESET_MOD_COMMONS();
  return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ENTER_SCRATCH_FOLDER();
  QUIET_CONSOLE();
  WRITE_INPUT_FILE(data, size);
  if (!SMALL_ENOUGH()) return -1;  // not kept in the corpus
  CONSOLE().memory.clear();
  OPEN_MEMORY_INPUT(STANDARD_INPUT(), "fuzz\n\n");
  const int status = MAIN_PROGRAM();
  FUZZ_CHECK(status == EXIT_NORMAL || status == EXIT_STOP || status == EXIT_ERROR);
  CLOSE_INPUT(STANDARD_INPUT());
  // The run leaves its arrays for the next run to reset. Freed here, an input
  // leaves no more allocated than it found, which is what spares it libFuzzer's
  // second run for a leak check.
  RESET_MOD_COMMONS();
  RESET_MAIN_STATE();
  return 0;
}
