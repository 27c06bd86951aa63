// Folding the supercell onto one unit cell: working arrays, cell origins,
// unit-cell vectors, cell-relative positions, sites and their symbols, and the
// site averages of the first site pass.
#pragma once
#include <cstdint>
#include <vector>

#include "config/cell_geometry.h"  // CELL_ORIGIN, MINIMUM_IMAGE

// Checks that every atom can be folded (error report otherwise), then runs the
// set-up from the allocation to the site-average arrays, with the run lines.
void SET_UP_SITES();

// Every site's number of atoms and sums of X2, Y2, Z2 (SITE_SUM), in one pass
// over the atoms: the first site pass's sums of cell-relative positions, and
// the start of the second's over Cartesian ones.
void SUM_SITE_POSITIONS();

// Averages of site s into XAVERAGE(s), YAVERAGE(s), ZAVERAGE(s), from its sums.
void SITE_AVERAGES(std::int32_t s);

// The cell origins 0..N-1 of one axis, each computed once by CELL_ORIGIN: a
// division per atom costs more than the lookup. Other indices, and axes of
// more cells than atoms (no table), compute their own by the same expression.
struct CELL_ORIGINS {
  std::vector<double> origin;
  double N;
  double AT(std::int32_t cell) const {
    return static_cast<std::uint32_t>(cell) < origin.size() ? origin[static_cast<std::uint32_t>(cell)]
                                                            : CELL_ORIGIN(cell, N);
  }
};
CELL_ORIGINS MAKE_CELL_ORIGINS(std::int32_t count, std::int64_t natoms);

// An atom's offset from its cell's origin along one axis, in cell edges: the
// minimum image of the box coordinate less the origin, times N / 2. The folding's
// X2 is this plus a residue; the Cartesian table takes displacements from it.
inline double CELL_OFFSET(double box, double origin, double N) { return (MINIMUM_IMAGE(box - origin) * N) * 0.5; }
