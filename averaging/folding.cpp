// Folding the supercell onto one unit cell: the check that every atom names its
// site and cell, working arrays, unit-cell vectors, cell-relative positions from
// the box coordinates and cell origins, sites with symbols and occupancies, and
// site averages. Reports and Cartesian live elsewhere.
#include "averaging/folding.h"

#include <cstdint>
#include <string>
#include <vector>

#include "averaging/main_state.h"
#include "config/mod_commons.h"
#include "config/read_rmc6f.h"
#include "config/text/run_end.h"
#include "config/text/text_output.h"

namespace {

bool GAVE(std::int64_t i, std::uint8_t bit) {
  const CONFIGURATION_RECORD& C = MOD_COMMONS;
  return C.LINE_GAVE.ALLOCATED() && i <= C.LINE_GAVE.SIZE() && (C.LINE_GAVE(i) & bit) != 0;
}

// Folding needs, from each atom's own line, a site number from 1 up and three
// cell indices; entries that no line filled hold nothing usable.
void CHECK_ATOMS_FOLDABLE() {
  const CONFIGURATION_RECORD& C = MOD_COMMONS;
  const std::int64_t n = C.NATOMS;
  const bool have_refs = C.REFERENCE_NUMBER.ALLOCATED() && C.REFERENCE_NUMBER.SIZE() >= n;
  const bool have_cells = C.REFERENCE_CELL.ALLOCATED() && C.REFERENCE_CELL.ROWS() >= n;
  for (std::int64_t i = 1; i <= n; ++i) {
    const bool ref = have_refs && GAVE(i, GAVE_REFERENCE_NUMBER);
    const bool cells = have_cells && GAVE(i, GAVE_CELL_INDICES);
    // Every site up to the largest number gets a line in each report, so a
    // number beyond the atom count would make mostly empty sites (and at 2^31
    // exhaust memory and disk); it is refused as a malformed number.
    const bool in_range = ref && C.REFERENCE_NUMBER(i) >= 1 && C.REFERENCE_NUMBER(i) <= n;
    if (in_range && cells) continue;
    std::string what = "cannot fold the configuration: on line " + std::to_string(C.FIRST_ATOM_LINE + i - 1) +
                       ", atom " + std::to_string(i) + " of the atom block has ";
    if (!ref)
      what += "no reference number";
    else if (C.REFERENCE_NUMBER(i) < 1)
      what += "the reference number " + std::to_string(C.REFERENCE_NUMBER(i)) + " (sites are numbered from 1)";
    else if (!in_range)
      what += "the reference number " + std::to_string(C.REFERENCE_NUMBER(i)) + ", more than the " +
              std::to_string(n) + " atoms of the configuration";
    if (!cells) what += in_range ? "no unit-cell indices" : " and no unit-cell indices";
    if (!ref || !cells)
      what += " (every atom line, the first included, needs a reference number and three unit-cell indices"
              " after its coordinates)";
    ERROR_REPORT(what, CONFIG_FILE_NAME(MAIN.CONFIG_NAME));
  }
}

void ALLOCATE_WORKING_ARRAYS(std::int64_t n) {
  for (ARRAY1<double>* a : {&MAIN.X2, &MAIN.Y2, &MAIN.Z2}) a->ALLOCATE(n);
}

// Each half-length supercell vector becomes the unit-cell vector of its own axis.
void SET_UNIT_CELL_VECTORS() {
  CONFIGURATION_RECORD& C = MOD_COMMONS;
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 3; ++k)
      C.VECTORS(k, j) = (C.VECTORS(k, j) * 2.0) / static_cast<double>(C.SUPERCELL(j));
}

// Cell-relative positions along one axis, from the box coordinates (every
// third entry of ATOMS) and the cell origins. The axes are independent, so
// folding them one after the other changes no bit.
void FOLD_AXIS(const double* box, const CELL_ORIGINS& origins, const std::int32_t* cell, double* rel2,
               std::int64_t n) {
  const double N = origins.N;
  for (std::int64_t i = 0; i < n; ++i) {
    const double origin = origins.AT(cell[i]);
    const double t = CELL_OFFSET(box[3 * i], origin, N);
    // The bracket is zero in exact arithmetic; its residue is kept as computed.
    rel2[i] = (((origin + 1.0) * 0.5) * N - static_cast<double>(cell[i])) + t;
  }
}

void FOLD_ATOMS(std::int64_t n) {
  const CONFIGURATION_RECORD& C = MOD_COMMONS;
  const double* atoms = C.ATOMS.DATA();  // 3 x NATOMS, atom by atom
  const std::int32_t* cells = C.REFERENCE_CELL.DATA();  // NATOMS x 3, one axis after the other
  const std::int64_t rows = C.REFERENCE_CELL.ROWS();
  FOLD_AXIS(atoms, MAKE_CELL_ORIGINS(C.SUPERCELL(1), n), cells, MAIN.X2.DATA(), n);
  FOLD_AXIS(atoms + 1, MAKE_CELL_ORIGINS(C.SUPERCELL(2), n), cells + rows, MAIN.Y2.DATA(), n);
  FOLD_AXIS(atoms + 2, MAKE_CELL_ORIGINS(C.SUPERCELL(3), n), cells + 2 * rows, MAIN.Z2.DATA(), n);
}

std::int32_t COUNT_SITES(std::int64_t n) {
  const std::int32_t* ref = MOD_COMMONS.REFERENCE_NUMBER.DATA();
  std::int32_t nsites = 0;
  for (std::int64_t i = 0; i < n; ++i)
    if (ref[i] > nsites) nsites = ref[i];
  return nsites;
}

// One console line per element run (its first and last atom); each atom writes
// its symbol under its site, so a site keeps the symbol of its last atom.
// A site that no atom carries keeps the placeholder "X".
void SET_SITE_SYMBOLS() {
  const CONFIGURATION_RECORD& C = MOD_COMMONS;
  MAIN.CHEM_SYMB.ALLOCATE(MAIN.NSITES);
  for (std::int64_t s = 1; s <= MAIN.NSITES; ++s) MAIN.CHEM_SYMB(s) = SYMBOL{'X', ' '};
  std::int32_t counted = 0;
  std::int32_t f = 1;
  const std::int32_t ntypes = C.NTYPES;
  for (std::int32_t t = 1; t <= ntypes; ++t) {
    const std::int32_t l = f + C.NI(t) - 1;
    WRITE_FREE_LINE(CONSOLE(), {f, l});
    // The runs partition the atoms; the bound only guards against a record that lies.
    const std::int32_t last = l < C.NATOMS ? l : C.NATOMS;
    for (std::int32_t j = f; j <= last; ++j) {
      MAIN.CHEM_SYMB(C.REFERENCE_NUMBER(j)) = C.ELEMENT_SYMBOL(j);
      ++counted;
    }
    f = counted + 1;
  }
}

void RIGHT_ALIGN_SYMBOLS() {
  for (std::int64_t s = 1; s <= MAIN.NSITES; ++s) {
    SYMBOL& c = MAIN.CHEM_SYMB(s);
    if (c[1] == ' ') {
      c[1] = c[0];
      c[0] = ' ';
    }
  }
}

void SET_OCCUPANCIES() {
  MAIN.OCCUP.ALLOCATE(MAIN.NSITES);
  for (std::int64_t s = 1; s <= MAIN.NSITES; ++s) MAIN.OCCUP(s) = 1.0f;
}

}  // namespace

CELL_ORIGINS MAKE_CELL_ORIGINS(std::int32_t count, std::int64_t natoms) {
  CELL_ORIGINS t{{}, static_cast<double>(count)};
  if (count > 0 && count <= natoms) {
    t.origin.resize(static_cast<std::size_t>(count));
    for (std::int32_t c = 0; c < count; ++c) t.origin[static_cast<std::size_t>(c)] = CELL_ORIGIN(c, t.N);
  }
  return t;
}

void SET_UP_SITES() {
  CHECK_ATOMS_FOLDABLE();
  const std::int64_t n = MOD_COMMONS.NATOMS > 0 ? MOD_COMMONS.NATOMS : 0;
  ALLOCATE_WORKING_ARRAYS(n);
  SET_UNIT_CELL_VECTORS();
  FOLD_ATOMS(n);
  MAIN.NSITES = COUNT_SITES(n);
  SET_SITE_SYMBOLS();
  RIGHT_ALIGN_SYMBOLS();
  SET_OCCUPANCIES();
  MAIN.XAVERAGE.ALLOCATE(MAIN.NSITES);
  MAIN.YAVERAGE.ALLOCATE(MAIN.NSITES);
  MAIN.ZAVERAGE.ALLOCATE(MAIN.NSITES);
}

// Each site's sums over its atoms in atom order, for all sites in one pass
// over the atoms: a site's sums see the same values in the same order as a
// scan for that site alone would, and the pass costs the same however many sites.
void SUM_SITE_POSITIONS() {
  const std::int64_t n = MOD_COMMONS.NATOMS > 0 ? MOD_COMMONS.NATOMS : 0;
  const std::int64_t nsites = MAIN.NSITES > 0 ? MAIN.NSITES : 0;
  MAIN.SITE_SUM.ALLOCATE(nsites);
  SITE_SUMS* sums = MAIN.SITE_SUM.DATA();
  for (std::int64_t s = 0; s < nsites; ++s) sums[s] = SITE_SUMS{};
  const std::int32_t* ref = MOD_COMMONS.REFERENCE_NUMBER.DATA();
  const double* x2 = MAIN.X2.DATA();
  const double* y2 = MAIN.Y2.DATA();
  const double* z2 = MAIN.Z2.DATA();
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int32_t s = ref[j];
    if (s < 1 || s > nsites) continue;  // belongs to no site
    SITE_SUMS& t = sums[s - 1];
    ++t.atoms;
    t.x = t.x + x2[j];
    t.y = t.y + y2[j];
    t.z = t.z + z2[j];
  }
}

// Plain means in atom order of the unreduced cell-relative positions; a site
// that no atom carries gets 0 / 0, a NaN.
void SITE_AVERAGES(std::int32_t s) {
  const bool summed = s >= 1 && s <= MAIN.SITE_SUM.SIZE();
  const SITE_SUMS t = summed ? MAIN.SITE_SUM(s) : SITE_SUMS{};
  MAIN.NSITE_ATOMS = t.atoms;
  const double c = static_cast<double>(t.atoms);
  MAIN.XAVERAGE(s) = t.x / c;
  MAIN.YAVERAGE(s) = t.y / c;
  MAIN.ZAVERAGE(s) = t.z / c;
}
