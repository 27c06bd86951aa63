// Cell geometry of the supercell: half-length lattice vectors, volume and metric
// from a cell line or from lattice vectors, the six cell parameters, and the
// minimum-image distance EX_DISTANCE. Reading the header is read_rmc6f's.
#pragma once
#include <cstdint>

#include "config/fixed_text.h"

// The six values of a cell line: a, b, c in angstrom, alpha, beta, gamma in degrees.
using CELL_VALUES = FIXED1<double, 6>;

// VOLUME, half-length VECTORS and METRIC in MOD_COMMONS. With VECTORS_SEEN the
// vectors read at full length are kept (VOLUME is their determinant, signed);
// otherwise they are built from CELL_LINE.
void BUILD_CELL_GEOMETRY(bool VECTORS_SEEN, const CELL_VALUES& CELL_LINE);

// CELL_A .. CELL_GAMMA: the cell line as read when there was one, otherwise
// derived from the half-length VECTORS.
void STORE_CELL_PARAMETERS(bool CELL_SEEN, const CELL_VALUES& CELL_LINE);

// Full-length edge lengths and angles (degrees) of half-length column vectors.
CELL_VALUES CELL_FROM_HALF_VECTORS(const MAT3<double>& HALF_VECTORS);

// A difference of box coordinates brought into -1..1 by adding or subtracting 2
// once: strict tests (exactly 1 or -1 stays), a corrected value is not tested
// again, and NaN stays NaN.
inline double MINIMUM_IMAGE(double d) {
  if (d > 1) return d - 2.0;
  if (d < -1) return d + 2.0;
  return d;
}

// Box coordinate of the origin of cell n along an axis of N cells: 2n / N - 1.
inline double CELL_ORIGIN(std::int32_t cell, double N) { return (static_cast<double>(cell) * 2.0) / N - 1.0; }

// Minimum-image distance in angstrom between atom ATOM_INDEX (X1, Y1, Z1) and
// the origin of its own unit cell (X0, Y0, Z0), with the supercell METRIC.
// Without the coordinate sets (a run leaves them unmade) the same values come
// from ATOMS, REFERENCE_CELL and SUPERCELL, bit for bit. NaN for an index
// outside the atoms, or with neither the sets nor the cell indices.
double EX_DISTANCE(std::int32_t ATOM_INDEX);
