// The average configuration <name>AVERAGE.rmc6f: the captured input header
// line for line, then every atom at its site's average position inside its own
// unit cell. It changes no array of the run.
#include <cstring>
#include <string>
#include <vector>

#include "averaging/main_state.h"
#include "averaging/reports.h"
#include "config/mod_commons.h"

// Every captured header line is written back at 100 columns, blanks included.
constexpr LAYOUT AVERAGE_HEADER_LINE{"(A100)"};
constexpr LAYOUT AVERAGE_ATOM_LINE{"(I6, 2X, A2, 3F11.7, 4I4)"};
// The same line with its three fractions left blank, for texts copied in.
constexpr LAYOUT AVERAGE_ATOM_LINE_BESIDE_FRACTIONS{"(I6, 2X, A2, 33X, 4I4)"};
constexpr int FRACTION_COLUMN[3] = {
    record_fields::COLUMN(AVERAGE_ATOM_LINE, record_fields::FIELD_OF_VALUE(AVERAGE_ATOM_LINE, 2)),
    record_fields::COLUMN(AVERAGE_ATOM_LINE, record_fields::FIELD_OF_VALUE(AVERAGE_ATOM_LINE, 3)),
    record_fields::COLUMN(AVERAGE_ATOM_LINE, record_fields::FIELD_OF_VALUE(AVERAGE_ATOM_LINE, 4))};
static_assert(AVERAGE_ATOM_LINE_BESIDE_FRACTIONS.widest == AVERAGE_ATOM_LINE.widest);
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

// ------------------------------------------- fractions written in advance

// An average fraction depends only on the site and the cell index along its
// axis, so for the common range (sites 1..NSITES, cells 0..N-1) its F11.7 text
// is formatted once per pair and copied into each record: the same characters,
// from the same value by the same exact formatter. Other atoms format their own.
constexpr int FRACTION_WIDTH = 11;
// A table larger than this, or with fewer than 8 atoms an entry, would cost
// more time or memory than it saves; then every atom formats its own.
constexpr std::int64_t MOST_FRACTION_TEXTS = std::int64_t{1} << 20;
constexpr std::int64_t LEAST_ATOMS_PER_TEXT = 8;

struct FRACTION_TEXTS {
  std::vector<char> text;  // entry (s, n) at ((s - 1) * cells + n) * FRACTION_WIDTH
  std::int32_t cells = 0;  // 0: no table
  std::int32_t supercell = 1;  // cells along the axis
};

static FRACTION_TEXTS MAKE_FRACTION_TEXTS(const ARRAY1<double>& average, std::int32_t cells) {
  FRACTION_TEXTS t;
  t.supercell = cells;
  const std::int64_t entries = static_cast<std::int64_t>(MAIN.NSITES) * (cells > 0 ? cells : 0);
  if (entries <= 0 || entries > MOST_FRACTION_TEXTS || entries > MOD_COMMONS.NATOMS / LEAST_ATOMS_PER_TEXT) return t;
  t.text.resize(static_cast<std::size_t>(entries) * FRACTION_WIDTH);
  char* at = t.text.data();
  for (std::int32_t s = 1; s <= MAIN.NSITES; ++s)
    for (std::int32_t n = 0; n < cells; ++n, at += FRACTION_WIDTH)
      FORMAT_FWD(at, FRACTION_WIDTH, 7, AVERAGE_FRACTION(n, average(s), cells));
  t.cells = cells;
  return t;
}

// The F11.7 text of the site average of s inside cell n, at `out`; `listed`:
// s is one of the table's sites.
[[gnu::always_inline]] static inline void PUT_FRACTION(char* out, const FRACTION_TEXTS& t, std::int32_t s,
                                                       bool listed, std::int32_t n, const ARRAY1<double>& average) {
  if (listed && static_cast<std::uint32_t>(n) < static_cast<std::uint32_t>(t.cells))
    std::memcpy(out, t.text.data() + (static_cast<std::int64_t>(s - 1) * t.cells + n) * FRACTION_WIDTH,
                FRACTION_WIDTH);
  else
    FORMAT_FWD(out, FRACTION_WIDTH, 7, AVERAGE_FRACTION(n, average(s), t.supercell));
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
  const FRACTION_TEXTS fa = MAKE_FRACTION_TEXTS(MAIN.XAVERAGE, R.SUPERCELL(1));
  const FRACTION_TEXTS fb = MAKE_FRACTION_TEXTS(MAIN.YAVERAGE, R.SUPERCELL(2));
  const FRACTION_TEXTS fc = MAKE_FRACTION_TEXTS(MAIN.ZAVERAGE, R.SUPERCELL(3));
  const std::int32_t nsites = MAIN.NSITES;
  for (std::int32_t first = 1; first <= six_digits; first += RECORDS_PER_ROOM) {
    const std::int32_t last = six_digits - first < RECORDS_PER_ROOM ? six_digits : first + RECORDS_PER_ROOM - 1;
    char* at = RECORD_ROOM(out, AVERAGE_ATOM_LINE.widest, last - first + 1);
    for (std::int32_t i = first; i <= last; ++i) {
      const std::int32_t s = R.REFERENCE_NUMBER(i);
      const std::int32_t na = R.REFERENCE_CELL(i, 1), nb = R.REFERENCE_CELL(i, 2), nc = R.REFERENCE_CELL(i, 3);
      const bool listed = s >= 1 && s <= nsites;
      PUT_FRACTION(at + FRACTION_COLUMN[0], fa, s, listed, na, MAIN.XAVERAGE);
      PUT_FRACTION(at + FRACTION_COLUMN[1], fb, s, listed, nb, MAIN.YAVERAGE);
      PUT_FRACTION(at + FRACTION_COLUMN[2], fc, s, listed, nc, MAIN.ZAVERAGE);
      at = PUT_FIXED_RECORD<AVERAGE_ATOM_LINE_BESIDE_FRACTIONS>(at, out, i, VIEW(R.ELEMENT_SYMBOL(i)), s, na, nb,
                                                                nc);
    }
    END_RECORD_ROOM(out);
  }
  for (std::int32_t i = six_digits + 1; i <= natoms; ++i) {
    const std::int32_t s = R.REFERENCE_NUMBER(i);
    const std::int32_t na = R.REFERENCE_CELL(i, 1), nb = R.REFERENCE_CELL(i, 2), nc = R.REFERENCE_CELL(i, 3);
    WRITE_RECORD(out, AVERAGE_ATOM_LINE_LONG_INDEX,
                 {i, VIEW(R.ELEMENT_SYMBOL(i)), AVERAGE_FRACTION(na, MAIN.XAVERAGE(s), R.SUPERCELL(1)),
                  AVERAGE_FRACTION(nb, MAIN.YAVERAGE(s), R.SUPERCELL(2)),
                  AVERAGE_FRACTION(nc, MAIN.ZAVERAGE(s), R.SUPERCELL(3)), s, na, nb, nc});
  }
  CLOSE_OUTPUT(out);
}
