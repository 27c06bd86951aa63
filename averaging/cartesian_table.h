// The Cartesian table: every atom's Cartesian position inside its own unit cell
// and its displacement from its site's average; X2, Y2, Z2 become Cartesian.
#pragma once

#include "config/fixed_text.h"
#include "config/text/text_output.h"

// Reference number, Cartesian x y z, displacement dX dY dZ, cell indices: 75 columns.
inline constexpr LAYOUT CARTESIAN_RECORD{"(I3, 3F11.5, 3F10.5, 3I3)"};

// Creates Cart_coord_<name>.txt, writes it and closes it.
void WRITE_CARTESIAN_TABLE();

// Component k (1 to 3) of u a + v b + w c, with a, b, c the columns of V: the
// system's one rule from cell-relative to Cartesian coordinates.
double CARTESIAN_COMPONENT(const MAT3<double>& V, int k, double u, double v, double w);
