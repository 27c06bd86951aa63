// Folding the supercell onto one unit cell: working arrays, cell origins,
// unit-cell vectors, cell-relative positions, sites and their symbols, and the
// site averages of the first site pass.
#pragma once
#include <cstdint>

// Checks that every atom can be folded (error report otherwise), then runs the
// set-up from the allocation to the site-average arrays, with the run lines.
void SET_UP_SITES();

// Every site's number of atoms and sums of X2, Y2, Z2 (SITE_SUM), in one pass
// over the atoms: the first site pass's sums of cell-relative positions, and
// the start of the second's over Cartesian ones.
void SUM_SITE_POSITIONS();

// Averages of site s into XAVERAGE(s), YAVERAGE(s), ZAVERAGE(s), from its sums.
void SITE_AVERAGES(std::int32_t s);
