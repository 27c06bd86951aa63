// The main program's own variables and working arrays: the dialogue's name and
// captured header, the per-atom positions of the folding, and the per-site
// results of the two site passes. The open report and CIF live in their writers.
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

  // Per atom (NATOMS): cell-relative positions (X2 later Cartesian) and
  // cell-relative positions kept for displacements.
  ARRAY1<double> X2, Y2, Z2, X3, Y3, Z3;

  // Per site (NSITES).
  std::int32_t NSITES = 0;
  ARRAY1<SITE_SUMS> SITE_SUM;  // what each site pass adds up over all atoms at once
  std::int32_t NSITE_ATOMS = 0;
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
