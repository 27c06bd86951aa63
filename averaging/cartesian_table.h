// The Cartesian table: every atom's Cartesian position inside its own unit cell
// and its displacement from its site's average; X2, Y2, Z2 become Cartesian.
#pragma once

// Creates Cart_coord_<name>.txt, writes it and closes it.
void WRITE_CARTESIAN_TABLE();
