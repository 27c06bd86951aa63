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

// What the record of atom i shows besides its index and symbol.
struct AVERAGE_ATOM {
  std::int32_t s, na, nb, nc;  // site and cell indices
  double fa, fb, fc;           // the site average inside the atom's own cell
};

[[gnu::always_inline]] static inline AVERAGE_ATOM AVERAGE_ATOM_OF(std::int32_t i) {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  AVERAGE_ATOM a;
  a.s = R.REFERENCE_NUMBER(i);
  a.na = R.REFERENCE_CELL(i, 1);
  a.nb = R.REFERENCE_CELL(i, 2);
  a.nc = R.REFERENCE_CELL(i, 3);
  a.fa = AVERAGE_FRACTION(a.na, MAIN.XAVERAGE(a.s), R.SUPERCELL(1));
  a.fb = AVERAGE_FRACTION(a.nb, MAIN.YAVERAGE(a.s), R.SUPERCELL(2));
  a.fc = AVERAGE_FRACTION(a.nc, MAIN.ZAVERAGE(a.s), R.SUPERCELL(3));
  return a;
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
  // Up to the last six-digit index the records are formatted straight into the
  // file's pending text, a block at a time; the longer indices one by one.
  const std::int32_t six_digits = natoms < 999999 ? natoms : 999999;
  for (std::int32_t first = 1; first <= six_digits; first += RECORDS_PER_ROOM) {
    const std::int32_t last = six_digits - first < RECORDS_PER_ROOM ? six_digits : first + RECORDS_PER_ROOM - 1;
    char* at = RECORD_ROOM(out, AVERAGE_ATOM_LINE.widest, last - first + 1);
    for (std::int32_t i = first; i <= last; ++i) {
      const AVERAGE_ATOM a = AVERAGE_ATOM_OF(i);
      at = PUT_FIXED_RECORD<AVERAGE_ATOM_LINE>(at, out, i, VIEW(R.ELEMENT_SYMBOL(i)), a.fa, a.fb, a.fc, a.s,
                                               a.na, a.nb, a.nc);
    }
    END_RECORD_ROOM(out);
  }
  for (std::int32_t i = six_digits + 1; i <= natoms; ++i) {
    const AVERAGE_ATOM a = AVERAGE_ATOM_OF(i);
    WRITE_RECORD(out, AVERAGE_ATOM_LINE_LONG_INDEX,
                 {i, VIEW(R.ELEMENT_SYMBOL(i)), a.fa, a.fb, a.fc, a.s, a.na, a.nb, a.nc});
  }
  CLOSE_OUTPUT(out);
}
