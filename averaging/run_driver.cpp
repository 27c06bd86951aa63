// The main program: the name prompt and its retries, the capture of the
// configuration's header lines, the steps of the run in their fixed order, the
// closing prompt and pause, and the one place where every end of a run lands.
#include <new>
#include <string>

#include "averaging/cartesian_table.h"
#include "averaging/displacement_tensor.h"
#include "averaging/folding.h"
#include "averaging/main_state.h"
#include "averaging/reports.h"
#include "averaging/run_driver.h"
#include "config/mod_commons.h"
#include "config/read_rmc6f.h"
#include "config/text/files.h"
#include "config/text/run_end.h"
#include "config/text/text_input.h"
#include "config/text/text_output.h"

static std::string_view STANDARD_INPUT_NAME() {
  const std::string& name = STANDARD_INPUT().name;
  return name.empty() ? std::string_view("standard input") : std::string_view(name);
}

// Asks until the configuration file opens. A name that holds a blank, comma or
// slash must be quoted; lines without a value are passed over silently, and an
// answer without a value (a lone slash) keeps the previous CONFIG_NAME.
static void OPEN_CONFIG_BY_DIALOGUE(INPUT_SOURCE& config) {
  for (;;) {
    WRITE_FREE_LINE(CONSOLE(), {" Enter the name of configuration file (skip the extention)"});
    const int status = READ_FREE(STANDARD_INPUT(), {FREE_TARGET(MAIN.CONFIG_NAME.data(), 80)});
    if (status == READ_END) ERROR_REPORT("unexpected end of input at the configuration name", STANDARD_INPUT_NAME());
    if (status != READ_OK) ERROR_REPORT("cannot read the configuration name", STANDARD_INPUT_NAME());
    // Missing, a folder, unreadable: all the same failed open.
    MAIN.IOS = OPEN_INPUT(config, CONFIG_FILE_NAME(MAIN.CONFIG_NAME)) ? 0 : 1;
    if (MAIN.IOS == 0) return;
    WRITE_FREE_LINE(CONSOLE(), {" NO SUCH FILE IN THE WORKING DIRECTORY. TRY AGAIN"});
    WRITE_FREE_LINE(CONSOLE());
    WRITE_FREE_LINE(CONSOLE());
  }
}

// Only "Atoms:" at the start of the line, followed by nothing but blanks, ends
// the capture; letter case and leading blanks count.
static bool IS_CAPTURE_END(const TEXT<100>& line) { return TRIMMED(line) == "Atoms:"; }

// Keeps the header lines up to and including "Atoms:", each cut or padded to
// 100 characters, for the average configuration; there is no limit on their number.
static void CAPTURE_HEADER(INPUT_SOURCE& config) {
  MAIN.NLINES = 0;
  MAIN.TITLELINE.clear();
  do {
    MAIN.NLINES = MAIN.NLINES + 1;
    const int status = READ_LINE(config, MAIN.LINE_BUFFER.data(), 100);
    if (status != READ_OK) ERROR_REPORT(READ_FAILURE_TEXT(config, status, "the line \"Atoms:\""), config.name);
    MAIN.TITLELINE.push_back(MAIN.LINE_BUFFER);
  } while (!IS_CAPTURE_END(MAIN.LINE_BUFFER));
  CLOSE_INPUT(config);
}

// Each site pass first adds up every site's atoms in one pass over the atoms,
// then takes the sites one by one; the order of the calls is what ties the
// files together (averages before the average configuration, Cartesian
// positions before the tensors).
static void RUN_ANALYSIS_AND_OUTPUT() {
  SET_UP_SITES();
  OPEN_THERMAL_REPORT();
  WRITE_CIF_HEADER();
  // 64-bit counters: a 32-bit one would overflow after a last site of 2147483647.
  const std::int64_t nsites = MAIN.NSITES;
  SUM_SITE_POSITIONS();
  for (std::int64_t site = 1; site <= nsites; ++site) {
    const std::int32_t s = static_cast<std::int32_t>(site);
    SITE_AVERAGES(s);
    WRITE_THERMAL_SITE_LINE(s);
    WRITE_CIF_SITE(s);
  }
  WRITE_AVERAGE_CONFIG();
  WRITE_CARTESIAN_TABLE();
  WRITE_CIF_ANISO_HEADING();
  SUM_SITE_TENSORS();
  for (std::int64_t site = 1; site <= nsites; ++site) {
    const std::int32_t s = static_cast<std::int32_t>(site);
    SITE_TENSOR(s);
    WRITE_THERMAL_BLOCK_FIRST(s);
    WRITE_CIF_ANISO(s);
    PRINCIPAL_AXES();
    WRITE_THERMAL_BLOCK_SECOND();
  }
  CLOSE_THERMAL_REPORT();
}

// Ends at the first empty line; any other line, blanks only included, brings
// the prompt back. The end of standard input ends the pause as well: every file
// is written and no further line can come.
static void CLOSING_PAUSE() {
  FLUSH_CIF_FILE();
  for (;;) {
    WRITE_RAW_LINE(CONSOLE(), " Output files have been created. Push ENTER to exit.");
    std::string_view line;
    if (NEXT_LINE(STANDARD_INPUT(), line) != READ_OK) return;
    if (line.empty()) return;
  }
}

static void RUN() {
  INPUT_SOURCE config;
  OPEN_CONFIG_BY_DIALOGUE(config);
  CAPTURE_HEADER(config);
  XOTA_READ_RMC6F(MAIN.CONFIG_NAME);
  RUN_ANALYSIS_AND_OUTPUT();
  CLOSING_PAUSE();
  END_RUN(EXIT_NORMAL);
}

// Status of the error report that ERROR_REPORT throws (it writes the report).
static int REPORT_STATUS(std::string_view what) {
  try {
    ERROR_REPORT(what);
  } catch (const RUN_END& end) {
    return end.status;
  }
}

int MAIN_PROGRAM() {
  int status = EXIT_NORMAL;
  ONE_REPORT_PER_RUN(true);
  BEGIN_RUN_FILES();  // the configuration is noted at each of its opens, each output as it is made
  try {
    RESET_MOD_COMMONS();
    RESET_MAIN_STATE();
    RUN();
  } catch (const RUN_END& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    status = REPORT_STATUS("out of memory");
  }
  // Whatever was open (the CIF, or what an early end left) keeps what was written.
  try {
    CLOSE_ALL_OUTPUTS();
    FLUSH_CONSOLE();
  } catch (const RUN_END& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    status = REPORT_STATUS("out of memory");
  }
  ONE_REPORT_PER_RUN(false);
  END_RUN_FILES();
  return status;
}
