// The average configuration <name>AVERAGE.rmc6f: the captured input header
// line for line, then every atom at its site's average position inside its own
// unit cell. It changes no array of the run.
#include <string>

#include "averaging/main_state.h"
#include "averaging/reports.h"
#include "config/mod_commons.h"

// Every captured header line is written back at 100 columns, blanks included.
constexpr LAYOUT AVERAGE_HEADER_LINE{"(A100)"};
constexpr LAYOUT AVERAGE_ATOM_LINE{"(I6, 2X, A2, 3F11.7, 4I4)"};
// From 1000000 atoms on, I6 would print asterisks and the file could not be
// read again: the index is written in full and the rest of the line unchanged.
constexpr LAYOUT AVERAGE_ATOM_LINE_LONG_INDEX{"(I0, 2X, A2, 3F11.7, 4I4)"};

// Fraction of the supercell for the site average `average` inside the unit
// cell `cell` of `cells`; one correction each way, the second testing what the
// first left, so exactly 1 becomes 0 and 2 or more stays outside 0 to 1.
static double AVERAGE_FRACTION(std::int32_t cell, double average, std::int32_t cells) {
  double f = (static_cast<double>(cell) + average) / static_cast<double>(cells);
  if (f >= 1.0) f = f - 1.0;
  if (f < 0.0) f = f + 1.0;
  return f;
}

// Open only inside WRITE_AVERAGE_CONFIG; an early end leaves it to the end of
// the run, which closes it holding the lines written so far.
static OUTPUT_CHANNEL AVERAGE_CONFIG_FILE;

void WRITE_AVERAGE_CONFIG() {
  OUTPUT_CHANNEL& out = AVERAGE_CONFIG_FILE;
  std::string name(CONFIG_NAME_TRIMMED());
  OPEN_OUTPUT(out, name + "AVERAGE.rmc6f");
  for (const TEXT<100>& line : MAIN.TITLELINE)
    WRITE_RECORD(out, AVERAGE_HEADER_LINE, {VIEW(line)});

  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  const std::int32_t natoms = R.NATOMS;
  for (std::int32_t i = 1; i <= natoms; ++i) {
    const std::int32_t s = R.REFERENCE_NUMBER(i);
    const std::int32_t na = R.REFERENCE_CELL(i, 1), nb = R.REFERENCE_CELL(i, 2), nc = R.REFERENCE_CELL(i, 3);
    const double fa = AVERAGE_FRACTION(na, MAIN.XAVERAGE(s), R.SUPERCELL(1));
    const double fb = AVERAGE_FRACTION(nb, MAIN.YAVERAGE(s), R.SUPERCELL(2));
    const double fc = AVERAGE_FRACTION(nc, MAIN.ZAVERAGE(s), R.SUPERCELL(3));
    const LAYOUT& layout = i <= 999999 ? AVERAGE_ATOM_LINE : AVERAGE_ATOM_LINE_LONG_INDEX;
    WRITE_RECORD(out, layout, {i, VIEW(R.ELEMENT_SYMBOL(i)), fa, fb, fc, s, na, nb, nc});
  }
  CLOSE_OUTPUT(out);
}
