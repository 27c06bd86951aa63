// The thermal-ellipsoid report, the CIF of the average structure and the
// average configuration, each written at its own moments of the run.
#pragma once
#include <cstdint>

#include "config/fixed_text.h"
#include "config/text_output.h"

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
