// The main program's own variables and working arrays: the dialogue's name and
// captured header, the per-atom positions of the folding, and the per-site
// results of the two site passes. The open report and CIF live in their writers.
//
// The run's steps in order (averaging/run_driver.cpp), and what each does here:
//   CAPTURE_HEADER          fills NLINES, TITLELINE (TITLELINE read by the average configuration)
//   SET_UP_SITES            allocates and fills X2..Z2 (cell-relative), NSITES,
//                           CHEM_SYMB, OCCUP; allocates XAVERAGE..ZAVERAGE
//   SUM_SITE_POSITIONS      SITE_SUM from X2..Z2 (cell-relative)
//   SITE_AVERAGES(s)        XAVERAGE(s).., read by the thermal report's site
//                           line and the CIF's site loop, and NSITE_ATOMS
//   WRITE_AVERAGE_CONFIG    reads TITLELINE, XAVERAGE..ZAVERAGE
//   WRITE_CARTESIAN_TABLE   turns X2..Z2 into Cartesian positions in place; the
//                           displacements come from the averages and the offsets
//                           within the cell, worked out again from ATOMS
//                           (CELL_OFFSET, averaging/folding.h)
//   SUM_SITE_TENSORS        SITE_SUM again, now from the Cartesian X2..Z2
//   SITE_TENSOR(s)          XMEAN.., UIJ, NSITE_ATOMS of site s
//   PRINCIPAL_AXES          EVAL, EVEC of UIJ
// So the order matters: the Cartesian table must come after the averages and
// before the tensors, and nothing after it may take X2 as cell-relative.
//
// File-local state elsewhere, outside this record:
//   averaging/cif_writer.cpp      CIF_FILE, open from the CIF header to the end of the run
//   averaging/thermal_report.cpp  THERMAL_REPORT, open from its heading to CLOSE_THERMAL_REPORT
//   averaging/average_config.cpp  AVERAGE_CONFIG_FILE, open inside WRITE_AVERAGE_CONFIG
//   config/text/files.cpp         the list of open channels (CLOSE_ALL_OUTPUTS closes
//                                 them at the end of a run), the console channel, and
//                                 the run's files by device and inode (the configuration,
//                                 the outputs made, the standard streams' files), kept
//                                 from BEGIN_RUN_FILES to END_RUN_FILES
//   config/text/run_end.cpp       the one-report flag (ONE_REPORT_PER_RUN): set for a
//                                 whole run, it lets only the first error report through
//   config/text/text_input.cpp    the standard-input source
//   config/plain_atom_line.cpp    the atom-line plan cache (PLANS, LAST_PLAN): any
//                                 contents give the same results, so it is never reset
// RESET_MAIN_STATE reaches this record only; RESET_MOD_COMMONS the configuration
// record only. An open channel is closed by CLOSE_ALL_OUTPUTS, not by a reset.
#pragma once
#include <cstdint>
#include <vector>

#include "config/fixed_text.h"
#include "config/mod_commons.h"

// Running sums of one site in a site pass: its atoms' positions (in the second
// pass, once all are added, their mean) and, in the second pass, the six
// single-precision sums of products of deviations U11, U22, U33, U12, U23, U13.
struct SITE_SUMS {
  double x, y, z;
  float u[6];
  std::int32_t atoms;
};

struct MAIN_STATE {
  TEXT<80> CONFIG_NAME = MAKE_TEXT<80>("");  // 80 blanks before the first answer
  std::int32_t IOS = 0;
  TEXT<100> LINE_BUFFER{};
  std::int32_t NLINES = 0;
  std::vector<TEXT<100>> TITLELINE;  // TITLELINE[n - 1] is line n; no limit on count

  // Per atom (NATOMS): cell-relative positions, Cartesian from the Cartesian
  // table on. They are the only per-atom arrays of the site analysis: the
  // cell origins and the offsets from them are cheap to work out again.
  ARRAY1<double> X2, Y2, Z2;

  // Per site (NSITES).
  std::int32_t NSITES = 0;
  ARRAY1<SITE_SUMS> SITE_SUM;  // what each site pass adds up over all atoms at once
  std::int32_t NSITE_ATOMS = 0;  // atoms of the current site: each site pass sets it, no step reads it
  ARRAY1<SYMBOL> CHEM_SYMB;
  ARRAY1<float> OCCUP;
  ARRAY1<double> XAVERAGE, YAVERAGE, ZAVERAGE;

  // The current site of the second site pass.
  double XMEAN = 0, YMEAN = 0, ZMEAN = 0;
  MAT3<float> UIJ;
  FIXED1<float, 3> EVAL;
  MAT3<float> EVEC;
};

extern MAIN_STATE MAIN;

void RESET_MAIN_STATE();

// CONFIG_NAME without its trailing blanks, from which every file name is built.
inline std::string_view CONFIG_NAME_TRIMMED() { return TRIMMED(MAIN.CONFIG_NAME); }
