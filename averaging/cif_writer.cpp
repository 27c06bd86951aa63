// The CIF of the average structure <name>.cif: header with the unit cell and
// space group P 1, the site loop, and the anisotropic loop with U^ij on the
// crystal axes. The file stays open until the end of the run closes it.
#include <cmath>
#include <string>


#include "averaging/main_state.h"
#include "averaging/reports.h"
#include "config/mod_commons.h"

OUTPUT_CHANNEL CIF_FILE;

constexpr LAYOUT CIF_PLAIN_LINE{"(A)"};
constexpr LAYOUT CIF_CELL_LENGTH{"(A14, 18X, F10.4)"};
// Tag and blanks fill 32 columns; the value stands in columns 33 to 42.
constexpr LAYOUT CIF_CELL_ALPHA_GAMMA{"(A17, 15X, F10.4)"};
constexpr LAYOUT CIF_CELL_BETA{"(A16, 16X, F10.4)"};

// The site number takes 1, 2 or 3 columns so the columns after the label line
// up below 1000; from 1000 on the label shows three asterisks. Seven values for
// eight value fields: the record ends after the third coordinate.
constexpr LAYOUT CIF_SITE_1_DIGIT{"(3X, A2, I1, 4X, A2, F7.4, 2X, 4F10.4)"};
constexpr LAYOUT CIF_SITE_2_DIGITS{"(3X, A2, I2, 3X, A2, F7.4, 2X, 4F10.4)"};
constexpr LAYOUT CIF_SITE_3_DIGITS{"(3X, A2, I3, 2X, A2, F7.4, 2X, 4F10.4)"};

// The first component's field shrinks as the label grows, so it ends at column 18.
constexpr LAYOUT CIF_ANISO_1_DIGIT{"(3X, A2, I1, 1X, F11.4, 5F11.4)"};
constexpr LAYOUT CIF_ANISO_2_DIGITS{"(3X, A2, I2, 1X, F10.4, 5F11.4)"};
constexpr LAYOUT CIF_ANISO_3_DIGITS{"(3X, A2, I3, 1X, F9.4, 5F11.4)"};

static void WRITE_PLAIN(std::string_view text) { WRITE_RECORD(CIF_FILE, CIF_PLAIN_LINE, {text}); }

// Unit-cell edge: the supercell edge over its cell count, the count going
// through single precision first (exact up to 16777216 cells).
static double UNIT_CELL_EDGE(double supercell_edge, std::int32_t cells) {
  return supercell_edge / static_cast<double>(static_cast<float>(cells));
}

void WRITE_CIF_HEADER() {
  std::string name(CONFIG_NAME_TRIMMED());
  OPEN_OUTPUT(CIF_FILE, name + ".cif");
  WRITE_PLAIN("data_taken_from_Talvex_configurations");
  WRITE_PLAIN("_audit_creation_method  'by_Configurations_averaging'");
  WRITE_PLAIN("_publ_section_comment");
  WRITE_PLAIN(";");
  // Names the CIF's own file, not the configuration file.
  WRITE_PLAIN("  (Configuration used: " + name + ".cif )");
  WRITE_PLAIN(";");
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  WRITE_RECORD(CIF_FILE, CIF_CELL_LENGTH, {"_cell_length_a", UNIT_CELL_EDGE(R.CELL_A, R.SUPERCELL(1))});
  WRITE_RECORD(CIF_FILE, CIF_CELL_LENGTH, {"_cell_length_b", UNIT_CELL_EDGE(R.CELL_B, R.SUPERCELL(2))});
  WRITE_RECORD(CIF_FILE, CIF_CELL_LENGTH, {"_cell_length_c", UNIT_CELL_EDGE(R.CELL_C, R.SUPERCELL(3))});
  WRITE_RECORD(CIF_FILE, CIF_CELL_ALPHA_GAMMA, {"_cell_angle_alpha", R.CELL_ALPHA});
  WRITE_RECORD(CIF_FILE, CIF_CELL_BETA, {"_cell_angle_beta", R.CELL_BETA});
  WRITE_RECORD(CIF_FILE, CIF_CELL_ALPHA_GAMMA, {"_cell_angle_gamma", R.CELL_GAMMA});
  WRITE_FREE_LINE(CIF_FILE);
  WRITE_PLAIN("_symmetry_space_group_name_H-M    'P 1'");
  WRITE_PLAIN("_symmetry_Int_Tables_number         1");
  WRITE_PLAIN("_symmetry_cell_setting             triclinic");
  WRITE_PLAIN("loop_");
  WRITE_PLAIN("_symmetry_equiv_pos_as_xyz");
  WRITE_PLAIN("'+x,+y,+z'");
  WRITE_FREE_LINE(CIF_FILE);
  WRITE_PLAIN("loop_");
  WRITE_PLAIN("_atom_site_label");
  WRITE_PLAIN("_atom_site_type_symbol");
  WRITE_PLAIN("_atom_site_occupancy");
  WRITE_PLAIN("_atom_site_fract_x");
  WRITE_PLAIN("_atom_site_fract_y");
  WRITE_PLAIN("_atom_site_fract_z");
}

void WRITE_CIF_SITE(std::int32_t s) {
  const LAYOUT& layout = s <= 9 ? CIF_SITE_1_DIGIT : s <= 99 ? CIF_SITE_2_DIGITS : CIF_SITE_3_DIGITS;
  std::string_view symbol = VIEW(MAIN.CHEM_SYMB(s));
  WRITE_RECORD(CIF_FILE, layout,
               {symbol, s, symbol, MAIN.OCCUP(s), MAIN.XAVERAGE(s), MAIN.YAVERAGE(s), MAIN.ZAVERAGE(s)});
}

void WRITE_CIF_ANISO_HEADING() {
  WRITE_FREE_LINE(CIF_FILE);
  WRITE_PLAIN("loop_");
  WRITE_PLAIN("_atom_site_aniso_label");
  WRITE_PLAIN("_atom_site_aniso_U_11");
  WRITE_PLAIN("_atom_site_aniso_U_22");
  WRITE_PLAIN("_atom_site_aniso_U_33");
  WRITE_PLAIN("_atom_site_aniso_U_23");
  WRITE_PLAIN("_atom_site_aniso_U_13");
  WRITE_PLAIN("_atom_site_aniso_U_12");
}

// 1-based index taken mod 3: 4 is 1, 5 is 2.
static int CYCLIC(int k) { return (k - 1) % 3 + 1; }

// The CIF's U^ij belong to the crystal axes (the structure-factor term
// exp(-2 pi^2 sum U^ij h_i h_j a*_i a*_j)): U_cif = M U M^T with M = N^-1 A^-1,
// A the unit-cell vectors as columns and N = diag(|a*|, |b*|, |c*|), the rows
// of A^-1 being a*, b*, c*. Every sum runs in the order written: it decides the
// last digit where a value lies on a rounding tie. A diagonal A with positive
// entries gives M = I exactly, so U comes back unchanged.
MAT3<double> CIF_ANISO_TENSOR(const MAT3<double>& A, const MAT3<float>& UIJ) {
  MAT3<double> C;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      C(i, j) = A(CYCLIC(i + 1), CYCLIC(j + 1)) * A(CYCLIC(i + 2), CYCLIC(j + 2)) -
                A(CYCLIC(i + 1), CYCLIC(j + 2)) * A(CYCLIC(i + 2), CYCLIC(j + 1));
  const double det = A(1, 1) * C(1, 1) + A(1, 2) * C(1, 2) + A(1, 3) * C(1, 3);
  MAT3<double> M;
  for (int i = 1; i <= 3; ++i) {
    double b[4];
    for (int j = 1; j <= 3; ++j) b[j] = C(j, i) / det;  // row i of A^-1
    const double n = std::sqrt((b[1] * b[1] + b[2] * b[2]) + b[3] * b[3]);
    for (int j = 1; j <= 3; ++j) M(i, j) = b[j] / n;
  }
  MAT3<double> T;
  for (int i = 1; i <= 3; ++i)
    for (int l = 1; l <= 3; ++l)
      T(i, l) = (M(i, 1) * static_cast<double>(UIJ(1, l)) + M(i, 2) * static_cast<double>(UIJ(2, l))) +
                M(i, 3) * static_cast<double>(UIJ(3, l));
  MAT3<double> U;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      U(i, j) = (T(i, 1) * M(j, 1) + T(i, 2) * M(j, 2)) + T(i, 3) * M(j, 3);
  return U;
}

void WRITE_CIF_ANISO(std::int32_t s) {
  const LAYOUT& layout = s <= 9 ? CIF_ANISO_1_DIGIT : s <= 99 ? CIF_ANISO_2_DIGITS : CIF_ANISO_3_DIGITS;
  const MAT3<double> U = CIF_ANISO_TENSOR(MOD_COMMONS.VECTORS, MAIN.UIJ);
  WRITE_RECORD(CIF_FILE, layout,
               {VIEW(MAIN.CHEM_SYMB(s)), s, U(1, 1), U(2, 2), U(3, 3), U(2, 3), U(1, 3), U(1, 2)});
}

// The whole CIF is on disk while the closing pause waits, though it stays open.
void FLUSH_CIF_FILE() { FLUSH_OUTPUT(CIF_FILE); }
