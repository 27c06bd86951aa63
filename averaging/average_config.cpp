// The average configuration <name>AVERAGE.rmc6f: the captured input header
// line for line, then every atom at its site's average position inside its own
// unit cell. It changes no array of the run.
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "averaging/main_state.h"
#include "averaging/reports.h"
#include "config/mod_commons.h"

// Every captured header line is written back at 100 columns, blanks included.
constexpr LAYOUT AVERAGE_HEADER_LINE{"(A100)"};
// The atom line (AVERAGE_ATOM_LINE, averaging/reports.h) is I6 up to 999999.
// From 1000000 atoms on, I6 would print asterisks and the file could not be
// read again: the index is written in full and the rest of the line unchanged.
constexpr LAYOUT AVERAGE_ATOM_LINE_LONG_INDEX{"(I0, 2X, A2, 3F11.7, 4I4)"};

// The block path has a layout known when compiled for each index length up to
// eight digits: a positive index of exactly w digits prints in Iw as it does
// in I0, so from seven digits on these lines are the long-index line. Each
// comes with its three fractions left blank, for the texts copied in. Longer
// indices (up to 2147483647) are written by the general record.
constexpr LAYOUT AVERAGE_ATOM_LINE_I7{"(I7, 2X, A2, 3F11.7, 4I4)"};
constexpr LAYOUT AVERAGE_ATOM_LINE_I8{"(I8, 2X, A2, 3F11.7, 4I4)"};
constexpr LAYOUT AVERAGE_ATOM_LINE_BESIDE_FRACTIONS{"(I6, 2X, A2, 33X, 4I4)"};
constexpr LAYOUT AVERAGE_ATOM_LINE_I7_BESIDE_FRACTIONS{"(I7, 2X, A2, 33X, 4I4)"};
constexpr LAYOUT AVERAGE_ATOM_LINE_I8_BESIDE_FRACTIONS{"(I8, 2X, A2, 33X, 4I4)"};

// The last index of `digits` digits: the end of each block path's range.
constexpr std::int32_t LAST_INDEX_OF(int digits) {
  return static_cast<std::int32_t>(record_fields::POW10_INT[digits] - 1);
}

// Every 32-bit index in the range of its layout, in order.
constexpr INDEX_RANGE INDEX_LENGTH_RANGES[] = {
    {std::numeric_limits<std::int32_t>::min(), 0, INDEX_LAYOUT::GENERAL},
    {1, LAST_INDEX_OF(6), INDEX_LAYOUT::I6},
    {LAST_INDEX_OF(6) + 1, LAST_INDEX_OF(7), INDEX_LAYOUT::I7},
    {LAST_INDEX_OF(7) + 1, LAST_INDEX_OF(8), INDEX_LAYOUT::I8},
    {LAST_INDEX_OF(8) + 1, std::numeric_limits<std::int32_t>::max(), INDEX_LAYOUT::GENERAL},
};
constexpr bool RANGES_COVER_EVERY_INDEX() {
  for (std::size_t k = 1; k < std::size(INDEX_LENGTH_RANGES); ++k)
    if (INDEX_LENGTH_RANGES[k].first != INDEX_LENGTH_RANGES[k - 1].last + 1) return false;
  return INDEX_LENGTH_RANGES[0].first == std::numeric_limits<std::int32_t>::min() &&
         std::end(INDEX_LENGTH_RANGES)[-1].last == std::numeric_limits<std::int32_t>::max();
}
static_assert(RANGES_COVER_EVERY_INDEX());
static_assert(std::size(INDEX_LENGTH_RANGES) == std::size(INDEX_RANGES{}.range));

// Each block range holds the indices that its layout's index field shows as I0
// does: from 1 up to six digits in I6, then exactly w digits in Iw.
template <const LAYOUT& LINE>
constexpr int INDEX_WIDTH = LINE.fields[record_fields::FIELD_OF_VALUE(LINE, 0)].w;
template <const LAYOUT& LINE>
constexpr bool HOLDS_EXACTLY_ITS_WIDTH(const INDEX_RANGE& r) {
  return r.first == LAST_INDEX_OF(INDEX_WIDTH<LINE> - 1) + 1 && r.last == LAST_INDEX_OF(INDEX_WIDTH<LINE>);
}
static_assert(INDEX_LENGTH_RANGES[1].first == 1 &&
              INDEX_LENGTH_RANGES[1].last == LAST_INDEX_OF(INDEX_WIDTH<AVERAGE_ATOM_LINE>));
static_assert(HOLDS_EXACTLY_ITS_WIDTH<AVERAGE_ATOM_LINE_I7>(INDEX_LENGTH_RANGES[2]));
static_assert(HOLDS_EXACTLY_ITS_WIDTH<AVERAGE_ATOM_LINE_I8>(INDEX_LENGTH_RANGES[3]));

INDEX_RANGES SPLIT_BY_INDEX_LENGTH(std::int32_t first, std::int32_t last) {
  INDEX_RANGES r;
  for (const INDEX_RANGE& k : INDEX_LENGTH_RANGES) {
    const std::int32_t from = first > k.first ? first : k.first;
    const std::int32_t to = last < k.last ? last : k.last;
    if (from <= to) r.range[r.count++] = {from, to, k.layout};
  }
  return r;
}

// Where the line's F11.7 field of fraction `axis` (0 to 2) begins.
template <const LAYOUT& LINE>
constexpr int FRACTION_COLUMN(int axis) {
  return record_fields::COLUMN(LINE, record_fields::FIELD_OF_VALUE(LINE, 2 + axis));
}

// The line without its fractions keeps every other field in its columns: the
// index and symbol, then the four integers right after the third fraction.
template <const LAYOUT& LINE, const LAYOUT& BESIDE>
constexpr bool SAME_COLUMNS_BESIDE_FRACTIONS() {
  using namespace record_fields;
  return BESIDE.widest == LINE.widest && VALUE_COUNT(BESIDE) + 3 == VALUE_COUNT(LINE) &&
         COLUMN(BESIDE, FIELD_OF_VALUE(BESIDE, 1)) == COLUMN(LINE, FIELD_OF_VALUE(LINE, 1)) &&
         COLUMN(BESIDE, FIELD_OF_VALUE(BESIDE, 2)) == FRACTION_COLUMN<LINE>(2) + LINE.fields[FIELD_OF_VALUE(LINE, 4)].w;
}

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
static_assert(AVERAGE_ATOM_LINE.fields[record_fields::FIELD_OF_VALUE(AVERAGE_ATOM_LINE, 2)].w == FRACTION_WIDTH);
// A table larger than this, or with fewer than 8 atoms an entry, would cost
// more time or memory than it saves; then every atom formats its own.
constexpr std::int64_t MOST_FRACTION_TEXTS = std::int64_t{1} << 20;
constexpr std::int64_t LEAST_ATOMS_PER_TEXT = 8;

struct FRACTION_TEXTS {
  std::vector<char> text;  // entry (s, n) at ((s - 1) * cells + n) * FRACTION_WIDTH
  std::int32_t cells = 0;  // 0: no table
  std::int32_t supercell = 1;  // cells along the axis
  const ARRAY1<double>* average = nullptr;  // the site averages along the axis
};

// The texts of every record's three fractions, and the sites they list.
struct AVERAGE_TEXTS {
  FRACTION_TEXTS axis[3];
  std::int32_t nsites = 0;
};

static FRACTION_TEXTS MAKE_FRACTION_TEXTS(const ARRAY1<double>& average, std::int32_t cells) {
  FRACTION_TEXTS t;
  t.supercell = cells;
  t.average = &average;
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

static AVERAGE_TEXTS MAKE_AVERAGE_TEXTS() {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  return {{MAKE_FRACTION_TEXTS(MAIN.XAVERAGE, R.SUPERCELL(1)), MAKE_FRACTION_TEXTS(MAIN.YAVERAGE, R.SUPERCELL(2)),
           MAKE_FRACTION_TEXTS(MAIN.ZAVERAGE, R.SUPERCELL(3))},
          MAIN.NSITES};
}

// The F11.7 text of the site average of s inside cell n, at `out`; `listed`:
// s is one of the table's sites.
[[gnu::always_inline]] static inline void PUT_FRACTION(char* out, const FRACTION_TEXTS& t, std::int32_t s,
                                                       bool listed, std::int32_t n) {
  if (listed && static_cast<std::uint32_t>(n) < static_cast<std::uint32_t>(t.cells))
    std::memcpy(out, t.text.data() + (static_cast<std::int64_t>(s - 1) * t.cells + n) * FRACTION_WIDTH,
                FRACTION_WIDTH);
  else
    FORMAT_FWD(out, FRACTION_WIDTH, 7, AVERAGE_FRACTION(n, (*t.average)(s), t.supercell));
}

// ------------------------------------------------------------ atom records

// The record of atom `a` into the blank record at `at` in the room of `out`,
// by LINE (whose index field fits a.index), the fractions copied in and the
// rest by BESIDE; returns where the next record begins.
template <const LAYOUT& LINE, const LAYOUT& BESIDE>
[[gnu::always_inline]] static inline char* PUT_ATOM_RECORD(char* at, const OUTPUT_CHANNEL& out,
                                                           const AVERAGE_TEXTS& t, const AVERAGE_ATOM& a) {
  static_assert(SAME_COLUMNS_BESIDE_FRACTIONS<LINE, BESIDE>());
  const bool listed = a.site >= 1 && a.site <= t.nsites;
  PUT_FRACTION(at + FRACTION_COLUMN<LINE>(0), t.axis[0], a.site, listed, a.na);
  PUT_FRACTION(at + FRACTION_COLUMN<LINE>(1), t.axis[1], a.site, listed, a.nb);
  PUT_FRACTION(at + FRACTION_COLUMN<LINE>(2), t.axis[2], a.site, listed, a.nc);
  return PUT_FIXED_RECORD<BESIDE>(at, out, a.index, VIEW(a.symbol), a.site, a.na, a.nb, a.nc);
}

// Atom i of the record as its line shows it.
[[gnu::always_inline]] static inline AVERAGE_ATOM ATOM_OF(const CONFIGURATION_RECORD& R, std::int32_t i) {
  return {i, R.ELEMENT_SYMBOL(i), R.REFERENCE_NUMBER(i), R.REFERENCE_CELL(i, 1), R.REFERENCE_CELL(i, 2),
          R.REFERENCE_CELL(i, 3)};
}

// Atoms first..last (indices that all fit LINE's index field), atom i from
// atom_at(i), straight into the file's pending text, a block at a time.
template <const LAYOUT& LINE, const LAYOUT& BESIDE, class ATOM_AT>
static void WRITE_ATOM_BLOCKS(OUTPUT_CHANNEL& out, const AVERAGE_TEXTS& t, std::int32_t first, std::int32_t last,
                              const ATOM_AT& atom_at) {
  for (std::int64_t from = first; from <= last; from += RECORDS_PER_ROOM) {
    const std::int64_t to = last - from < RECORDS_PER_ROOM ? last : from + RECORDS_PER_ROOM - 1;
    char* at = RECORD_ROOM(out, LINE.widest, to - from + 1);
    for (std::int32_t i = static_cast<std::int32_t>(from); i <= to; ++i)
      at = PUT_ATOM_RECORD<LINE, BESIDE>(at, out, t, atom_at(i));
    END_RECORD_ROOM(out);
  }
}

// The general record of atom `a`: every field formatted by WRITE_RECORD from
// the site averages. The block path gives these characters.
static void WRITE_ATOM_RECORD(OUTPUT_CHANNEL& out, const AVERAGE_ATOM& a) {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  WRITE_RECORD(out, a.index <= LAST_INDEX_OF(6) ? AVERAGE_ATOM_LINE : AVERAGE_ATOM_LINE_LONG_INDEX,
               {a.index, VIEW(a.symbol), AVERAGE_FRACTION(a.na, MAIN.XAVERAGE(a.site), R.SUPERCELL(1)),
                AVERAGE_FRACTION(a.nb, MAIN.YAVERAGE(a.site), R.SUPERCELL(2)),
                AVERAGE_FRACTION(a.nc, MAIN.ZAVERAGE(a.site), R.SUPERCELL(3)), a.site, a.na, a.nb, a.nc});
}

// The atoms of range r by the range's layout, atom i from atom_at(i).
template <class ATOM_AT>
static void WRITE_INDEX_RANGE(OUTPUT_CHANNEL& out, const AVERAGE_TEXTS& t, const INDEX_RANGE& r,
                              const ATOM_AT& atom_at) {
  switch (r.layout) {
    case INDEX_LAYOUT::I6:
      WRITE_ATOM_BLOCKS<AVERAGE_ATOM_LINE, AVERAGE_ATOM_LINE_BESIDE_FRACTIONS>(out, t, r.first, r.last, atom_at);
      break;
    case INDEX_LAYOUT::I7:
      WRITE_ATOM_BLOCKS<AVERAGE_ATOM_LINE_I7, AVERAGE_ATOM_LINE_I7_BESIDE_FRACTIONS>(out, t, r.first, r.last, atom_at);
      break;
    case INDEX_LAYOUT::I8:
      WRITE_ATOM_BLOCKS<AVERAGE_ATOM_LINE_I8, AVERAGE_ATOM_LINE_I8_BESIDE_FRACTIONS>(out, t, r.first, r.last, atom_at);
      break;
    case INDEX_LAYOUT::GENERAL:
      for (std::int64_t i = r.first; i <= r.last; ++i) WRITE_ATOM_RECORD(out, atom_at(static_cast<std::int32_t>(i)));
      break;
  }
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
  const AVERAGE_TEXTS t = MAKE_AVERAGE_TEXTS();
  // Each index length by its own layout, up to eight digits a block at a time.
  const INDEX_RANGES ranges = SPLIT_BY_INDEX_LENGTH(1, natoms);
  for (int k = 0; k < ranges.count; ++k)
    WRITE_INDEX_RANGE(out, t, ranges.range[k], [&](std::int32_t i) { return ATOM_OF(R, i); });
  CLOSE_OUTPUT(out);
}

// ------------------------------------------------ the two paths, for tests

// Each atom by the range of its own index, as the writer takes that range.
void WRITE_AVERAGE_ATOM_RECORDS(OUTPUT_CHANNEL& out, std::span<const AVERAGE_ATOM> atoms) {
  const AVERAGE_TEXTS t = MAKE_AVERAGE_TEXTS();
  for (const AVERAGE_ATOM& a : atoms) {
    const INDEX_RANGES ranges = SPLIT_BY_INDEX_LENGTH(a.index, a.index);
    for (int k = 0; k < ranges.count; ++k)
      WRITE_INDEX_RANGE(out, t, ranges.range[k], [&a](std::int32_t) { return a; });
  }
}

void WRITE_AVERAGE_ATOM_RECORDS_BY_LAYOUT(OUTPUT_CHANNEL& out, std::span<const AVERAGE_ATOM> atoms) {
  for (const AVERAGE_ATOM& a : atoms) WRITE_ATOM_RECORD(out, a);
}
