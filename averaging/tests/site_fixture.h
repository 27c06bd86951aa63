// Test support for the site analysis: a configuration record built from a few
// atom lines (as the reader would store them), the console in memory, and a
// scratch folder as the working folder. It checks nothing by itself.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "averaging/main_state.h"
#include "config/mod_commons.h"
#include "config/text/text_output.h"
#include "tests/support/test_support.h"

// One atom of a test configuration, as its atom line gives it.
struct FIXTURE_ATOM {
  const char* symbol;     // two characters, a one-letter symbol with its blank
  double fx, fy, fz;      // fractional supercell coordinates
  std::int32_t ref;       // reference number (site)
  std::int32_t cx, cy, cz;  // unit-cell indices
  std::uint8_t gave = GAVE_REFERENCE_NUMBER | GAVE_CELL_INDICES;
};

// Fills the record as the reader leaves it: box coordinates 2f - 1, both
// optional arrays, the per-line bits and the element runs.
inline void LOAD_ATOMS(std::int32_t na, std::int32_t nb, std::int32_t nc, const MAT3<double>& half_vectors,
                       const std::vector<FIXTURE_ATOM>& atoms) {
  CONFIGURATION_RECORD& C = MOD_COMMONS;
  const std::int32_t n = static_cast<std::int32_t>(atoms.size());
  C.NATOMS = n;
  C.SUPERCELL(1) = na;
  C.SUPERCELL(2) = nb;
  C.SUPERCELL(3) = nc;
  C.VECTORS = half_vectors;
  C.ATOMS.ALLOCATE(3, n);
  C.ELEMENT_SYMBOL.ALLOCATE(n);
  C.REFERENCE_NUMBER.ALLOCATE(n);
  C.REFERENCE_CELL.ALLOCATE(n, 3);
  C.LINE_GAVE.ALLOCATE(n);
  for (std::int32_t i = 1; i <= n; ++i) {
    const FIXTURE_ATOM& a = atoms[i - 1];
    C.ATOMS(1, i) = 2.0 * a.fx - 1.0;
    C.ATOMS(2, i) = 2.0 * a.fy - 1.0;
    C.ATOMS(3, i) = 2.0 * a.fz - 1.0;
    C.ELEMENT_SYMBOL(i) = MAKE_TEXT<2>(a.symbol);
    C.REFERENCE_NUMBER(i) = a.ref;
    C.REFERENCE_CELL(i, 1) = a.cx;
    C.REFERENCE_CELL(i, 2) = a.cy;
    C.REFERENCE_CELL(i, 3) = a.cz;
    C.LINE_GAVE(i) = a.gave;
  }
  std::vector<std::int32_t> runs;
  for (std::int32_t i = 1; i <= n; ++i)
    if (i == 1 || C.ELEMENT_SYMBOL(i) != C.ELEMENT_SYMBOL(i - 1))
      runs.push_back(1);
    else
      ++runs.back();
  C.NTYPES = static_cast<std::int32_t>(runs.size());
  C.NI.ALLOCATE(C.NTYPES);
  for (std::int32_t t = 1; t <= C.NTYPES; ++t) C.NI(t) = runs[t - 1];
}

inline MAT3<double> DIAGONAL(double a, double b, double c) {
  MAT3<double> m;
  m(1, 1) = a;
  m(2, 2) = b;
  m(3, 3) = c;
  return m;
}

// Fresh record and state, the console in memory, and an empty working folder.
class SITE_TEST : public SCRATCH_FOLDER {
 protected:
  void SetUp() override {
    RESET_MOD_COMMONS();
    RESET_MAIN_STATE();
    SET_CONSOLE_TO_MEMORY(true);
    SCRATCH_FOLDER::SetUp();
  }
  void TearDown() override {
    SCRATCH_FOLDER::TearDown();
    SET_CONSOLE_TO_MEMORY(false);
  }
  static std::string CONSOLE_TEXT() { return CONSOLE().memory; }
};
