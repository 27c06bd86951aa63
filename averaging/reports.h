// The thermal-ellipsoid report, the CIF of the average structure and the
// average configuration, each written at its own moments of the run.
#pragma once
#include <cstdint>
#include <span>

#include "config/fixed_text.h"
#include "config/mod_commons.h"
#include "config/text/text_output.h"

extern OUTPUT_CHANNEL THERMAL_REPORT;  // open from its heading to the closing prompt
extern OUTPUT_CHANNEL CIF_FILE;        // open until the end of the run

// Thermal_ellipsoids_<name>.txt
void OPEN_THERMAL_REPORT();                   // creates it and writes the heading
void WRITE_THERMAL_SITE_LINE(std::int32_t s); // first site pass
void WRITE_THERMAL_BLOCK_FIRST(std::int32_t s); // mean, tensor rows
void WRITE_THERMAL_BLOCK_SECOND();            // principal values and axes
void CLOSE_THERMAL_REPORT();

// <name>.cif
void WRITE_CIF_HEADER();
void WRITE_CIF_SITE(std::int32_t s);
void WRITE_CIF_ANISO_HEADING();
void WRITE_CIF_ANISO(std::int32_t s);
// Puts every CIF line written so far into the file; the file stays open.
void FLUSH_CIF_FILE();
// U^ij on the crystal axes from the Cartesian tensor: M U M^T, M = N^-1 A^-1,
// A the unit-cell vectors as columns (VECTORS after the rescale).
MAT3<double> CIF_ANISO_TENSOR(const MAT3<double>& A, const MAT3<float>& UIJ);

// <name>AVERAGE.rmc6f
void WRITE_AVERAGE_CONFIG();
// An atom line: index, symbol, the three fractions, site and cell indices.
inline constexpr LAYOUT AVERAGE_ATOM_LINE{"(I6, 2X, A2, 3F11.7, 4I4)"};
// What one atom record of it shows besides the fractions: the index, the atom's
// own symbol, its site and its cell indices.
struct AVERAGE_ATOM {
  std::int32_t index;
  SYMBOL symbol;
  std::int32_t site, na, nb, nc;
};
// The layout an atom record takes by the length of its index: I6 up to six
// digits, I7 and I8 for exactly seven and eight, the general record beyond and
// below 1.
enum class INDEX_LAYOUT : std::uint8_t { I6, I7, I8, GENERAL };
struct INDEX_RANGE {
  std::int32_t first, last;
  INDEX_LAYOUT layout;
};
struct INDEX_RANGES {
  INDEX_RANGE range[5];
  int count = 0;
};
// The indices first..last split where the layout changes, in order: the
// writer's ranges for 1..NATOMS, and the one range of a single index.
INDEX_RANGES SPLIT_BY_INDEX_LENGTH(std::int32_t first, std::int32_t last);
// The records of `atoms` as WRITE_AVERAGE_CONFIG writes them at their indices
// (by the layout of the index's length, with the fraction texts made from
// MAIN and MOD_COMMONS as it makes them), and the same records by the general
// record writer alone, which the first must match byte for byte. Tests write
// any index with them, far beyond the atoms they hold.
void WRITE_AVERAGE_ATOM_RECORDS(OUTPUT_CHANNEL& out, std::span<const AVERAGE_ATOM> atoms);
void WRITE_AVERAGE_ATOM_RECORDS_BY_LAYOUT(OUTPUT_CHANNEL& out, std::span<const AVERAGE_ATOM> atoms);
