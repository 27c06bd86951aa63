// The Cartesian table Cart_coord_<name>.txt: the one conversion of cell-relative
// coordinates to Cartesian angstrom, and X2, Y2, Z2 made Cartesian for the
// second site pass. The site averages it reads come from the first pass.
#include "averaging/cartesian_table.h"

#include <string>

#include "averaging/folding.h"
#include "averaging/main_state.h"
#include "config/mod_commons.h"
#include "config/text/text_output.h"

// u a + v b + w c, component k; the order is fixed (first product plus the
// second, then plus the third) and nothing may fuse a product into a sum.
double CARTESIAN_COMPONENT(const MAT3<double>& V, int k, double u, double v, double w) {
  const double first = u * V(k, 1);
  const double second = v * V(k, 2);
  const double third = w * V(k, 3);
  const double partial = first + second;
  return partial + third;
}

void WRITE_CARTESIAN_TABLE() {
  std::string name = "Cart_coord_";
  name.append(CONFIG_NAME_TRIMMED());
  name.append(".txt");
  OUTPUT_CHANNEL table;
  OPEN_OUTPUT(table, name);
  WRITE_FREE_LINE(table, {"RN - reference number (a column in rmc6f file indicating an atom type"});
  WRITE_FREE_LINE(table, {"in the unit cell)"});
  WRITE_FREE_LINE(table, {"XYZ - Cartesian coordinates of the atom reduced to unit cell in Angstrom"});
  WRITE_FREE_LINE(table, {"dXdYdZ - diplacements from the average positions in Angstrom"});
  WRITE_FREE_LINE(table, {"Nx,Ny,Nz - unit cell indices in the box"});
  WRITE_FREE_LINE(table, {"RN    X    Y     Z   dX  dY  dZ Nx  Ny  Nz"});

  const CONFIGURATION_RECORD& C = MOD_COMMONS;
  // Local copies of the vectors and array addresses: the records are written
  // through char pointers, which could alias the shared records and would make
  // every record load them again.
  const MAT3<double> V = C.VECTORS;
  const std::int64_t natoms = C.NATOMS;
  double* const x2 = MAIN.X2.DATA();
  double* const y2 = MAIN.Y2.DATA();
  double* const z2 = MAIN.Z2.DATA();
  const double* const atoms = C.ATOMS.DATA();  // 3 x NATOMS, atom by atom
  const double* const xaverage = MAIN.XAVERAGE.DATA();
  const double* const yaverage = MAIN.YAVERAGE.DATA();
  const double* const zaverage = MAIN.ZAVERAGE.DATA();
  const std::int32_t* const ref = C.REFERENCE_NUMBER.DATA();
  const std::int32_t* const cell = C.REFERENCE_CELL.DATA();  // column by column
  const std::int64_t rows = C.REFERENCE_CELL.ROWS();
  const CELL_ORIGINS oa = MAKE_CELL_ORIGINS(C.SUPERCELL(1), natoms);
  const CELL_ORIGINS ob = MAKE_CELL_ORIGINS(C.SUPERCELL(2), natoms);
  const CELL_ORIGINS oc = MAKE_CELL_ORIGINS(C.SUPERCELL(3), natoms);
  // Records are formatted straight into the table's pending text, a block at a time.
  for (std::int64_t first = 1; first <= natoms; first += RECORDS_PER_ROOM) {
    const std::int64_t last = natoms - first < RECORDS_PER_ROOM ? natoms : first + RECORDS_PER_ROOM - 1;
    char* at = RECORD_ROOM(table, CARTESIAN_RECORD.widest, last - first + 1);
    for (std::int64_t j = first - 1; j < last; ++j) {
      const double u = x2[j], v = y2[j], w = z2[j];
      const double x = CARTESIAN_COMPONENT(V, 1, u, v, w);
      const double y = CARTESIAN_COMPONENT(V, 2, u, v, w);
      const double z = CARTESIAN_COMPONENT(V, 3, u, v, w);
      x2[j] = x;
      y2[j] = y;
      z2[j] = z;
      // Displacements from the offsets within the cell, worked out again from
      // the box coordinates as the folding did: X2 is Cartesian by now.
      const std::int32_t s = ref[j];
      const std::int32_t na = cell[j], nb = cell[rows + j], nc = cell[2 * rows + j];
      const double e1 = CELL_OFFSET(atoms[3 * j], oa.AT(na), oa.N) - xaverage[s - 1];
      const double e2 = CELL_OFFSET(atoms[3 * j + 1], ob.AT(nb), ob.N) - yaverage[s - 1];
      const double e3 = CELL_OFFSET(atoms[3 * j + 2], oc.AT(nc), oc.N) - zaverage[s - 1];
      at = PUT_FIXED_RECORD<CARTESIAN_RECORD>(at, table, s, x, y, z, CARTESIAN_COMPONENT(V, 1, e1, e2, e3),
                                              CARTESIAN_COMPONENT(V, 2, e1, e2, e3),
                                              CARTESIAN_COMPONENT(V, 3, e1, e2, e3), na, nb, nc);
    }
    END_RECORD_ROOM(table);
  }
  CLOSE_OUTPUT(table);
}
