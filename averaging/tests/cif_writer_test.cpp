// CIF of the average structure: the header lines for a named configuration,
// the unit-cell lines, the site-loop and anisotropic lines by site number, NaN
// and zero tensors, the anisotropic heading, the file on disk while it is still
// open, and the change of the tensor from Cartesian axes to crystal axes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "averaging/main_state.h"
#include "averaging/reports.h"
#include "averaging/tests/run_fixtures.h"
#include "config/mod_commons.h"

namespace {

class CifWriter : public SAMPLE_RUN {
 protected:
  void SetUp() override {
    SAMPLE_RUN::SetUp();
    // Cell edges of 10.86 over 2 cells per axis give the 5.43 that the header prints as "
    // 5.4300", and the diagonal unit-cell vectors agree with it.
    CONFIGURATION_RECORD& R = MOD_COMMONS;
    R.CELL_A = R.CELL_B = R.CELL_C = 10.86;
    R.CELL_ALPHA = R.CELL_BETA = R.CELL_GAMMA = 90.0;
    for (int k = 1; k <= 3; ++k) R.SUPERCELL(k) = 2;
    for (int k = 1; k <= 3; ++k) R.VECTORS(k, k) = 5.43;  // unit-cell vectors after the rescale
  }
  // Open outputs are closed first, and then the scratch folder's own TearDown runs, so no test
  // leaves the CIF file held open.
  void TearDown() override {
    CLOSE_ALL_OUTPUTS();
    SCRATCH_FOLDER::TearDown();
  }
  // Sizes every per-site array to n. The site tests pass their site number as n, so site s is the
  // last entry, and site 1000 allocates 1000 entries. Each occupancy is 1, which the lines show as
  // 1.0000.
  static void SET_SITES(int n) {
    MAIN.NSITES = n;
    MAIN.CHEM_SYMB.ALLOCATE(n);
    MAIN.OCCUP.ALLOCATE(n);
    MAIN.XAVERAGE.ALLOCATE(n);
    MAIN.YAVERAGE.ALLOCATE(n);
    MAIN.ZAVERAGE.ALLOCATE(n);
    for (int s = 1; s <= n; ++s) MAIN.OCCUP(s) = 1.0f;
  }
  // Closes CIF_FILE before reading so that everything written is on disk. The default name follows
  // the fixture's configuration name "sample".
  static std::vector<std::string> CIF(const char* name = "sample.cif") {
    CLOSE_OUTPUT(CIF_FILE);
    return FILE_LINES(name);
  }
};

// The 27 lines the header gives for configuration "sample", with the three edge fields passed in.
// Index 4 names the file and index 7 is the b edge that UnitCellEdges checks.
std::vector<std::string> SAMPLE_HEADER(const std::string& a, const std::string& b, const std::string& c) {
  return {
      "data_taken_from_Talvex_configurations",
      "_audit_creation_method  'by_Configurations_averaging'",
      "_publ_section_comment",
      ";",
      "  (Configuration used: sample.cif )",
      ";",
      "_cell_length_a" + B(18) + a,
      "_cell_length_b" + B(18) + b,
      "_cell_length_c" + B(18) + c,
      "_cell_angle_alpha" + B(15) + "   90.0000",
      "_cell_angle_beta" + B(16) + "   90.0000",
      "_cell_angle_gamma" + B(15) + "   90.0000",
      " ",
      "_symmetry_space_group_name_H-M    'P 1'",
      "_symmetry_Int_Tables_number         1",
      "_symmetry_cell_setting             triclinic",
      "loop_",
      "_symmetry_equiv_pos_as_xyz",
      "'+x,+y,+z'",
      " ",
      "loop_",
      "_atom_site_label",
      "_atom_site_type_symbol",
      "_atom_site_occupancy",
      "_atom_site_fract_x",
      "_atom_site_fract_y",
      "_atom_site_fract_z",
  };
}

// Nine lines. After the 27 header lines and one anisotropic line, the line under test sits at
// index 36 of 37.
const std::vector<std::string> ANISO_HEADING = {
    " ",
    "loop_",
    "_atom_site_aniso_label",
    "_atom_site_aniso_U_11",
    "_atom_site_aniso_U_22",
    "_atom_site_aniso_U_33",
    "_atom_site_aniso_U_23",
    "_atom_site_aniso_U_13",
    "_atom_site_aniso_U_12",
};

TEST_F(CifWriter, HeaderOfTheConfigurationSample) {
  WRITE_CIF_HEADER();
  EXPECT_EQ(CIF(), SAMPLE_HEADER("    5.4300", "    5.4300", "    5.4300"));
}

// The cell count goes through single precision before the division; a
// missing supercell line (count 0) gives an infinite edge.
TEST_F(CifWriter, UnitCellEdges) {
  struct CASE {
    double edge;
    std::int32_t cells;
    std::string value;
  };
  // Worked examples: 10.86 / 2 = 5.43. 16777217 becomes 16777216 in single precision, so
  // 16777217000 / 16777216 = 1000.0000596, which prints as 1000.0001. A count of 0 divides to
  // infinity. 123456789 needs more than ten characters with four decimals, so the field becomes
  // asterisks.
  const std::vector<CASE> cases = {
      {10.86, 2, "    5.4300"},
      {16777217000.0, 16777217, " 1000.0001"},  // 16777217 is 16777216 in single precision
      {10.86, 0, "  Infinity"},
      {123456789.0, 1, "**********"},
  };
  for (const CASE& c : cases) {
    MOD_COMMONS.CELL_B = c.edge;
    MOD_COMMONS.SUPERCELL(2) = c.cells;
    WRITE_CIF_HEADER();
    const auto lines = CIF();
    // Each pass rewrites the file from the header on, so it always has 27 lines.
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[7], "_cell_length_b" + B(18) + c.value) << c.edge << " / " << c.cells;
  }
}

TEST_F(CifWriter, NameWithABlankNamesItsOwnFile) {
  SET_TEXT(MAIN.CONFIG_NAME, "my run");
  WRITE_CIF_HEADER();
  // A blank in the configuration name stays in both the file name and the comment line.
  EXPECT_EQ(CIF("my run.cif")[4], "  (Configuration used: my run.cif )");
}

TEST_F(CifWriter, SiteLoopLines) {
  struct CASE {
    const char* symbol;
    std::int32_t s;
    double x, y, z;
    std::string line;
  };
  // The label joins the trimmed symbol and the site number in a three-character field, so 1000
  // overflows to ***. The exact tie 0.03125 is expected as 0.0312. NaN averages print as NaN in
  // each fraction field.
  const std::vector<CASE> cases = {
      {" O", 1, 0.25, 0.5, 0.75, L("····O1·····O·1.0000······0.2500····0.5000····0.7500")},
      {"Si", 10, 1.02, -0.02, 0.0, L("···Si10···Si·1.0000······1.0200···-0.0200····0.0000")},
      {"Si", 100, 0.03125, 0.5, 0.5, L("···Si100··Si·1.0000······0.0312····0.5000····0.5000")},
      {"Si", 1000, 0.5, 0.5, 0.5, L("···Si***··Si·1.0000······0.5000····0.5000····0.5000")},
      {" X", 3, NaN, NaN, NaN, L("····X3·····X·1.0000·········NaN·······NaN·······NaN")},
  };
  for (const CASE& c : cases) {
    SET_SITES(c.s);
    SET_TEXT(MAIN.CHEM_SYMB(c.s), c.symbol);
    MAIN.XAVERAGE(c.s) = c.x;
    MAIN.YAVERAGE(c.s) = c.y;
    MAIN.ZAVERAGE(c.s) = c.z;
    WRITE_CIF_HEADER();
    WRITE_CIF_SITE(c.s);
    const auto lines = CIF();
    // 27 header lines plus the single site line, which is always 51 characters wide.
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[27], c.line) << "site " << c.s;
    EXPECT_EQ(lines[27].size(), 51u);
  }
}

TEST_F(CifWriter, AnisotropicLinesOnOrthogonalAxes) {
  struct CASE {
    const char* symbol;
    std::int32_t s;
    std::array<float, 6> u;  // U11, U22, U33, U23, U13, U12
    std::string line;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<float, 6> example = {0.0123f, 0.0456f, 0.0789f, -0.001f, 0.0f, 0.002f};
  // Negative zeros are expected without a sign. NaN entries print as NaN in every column.
  const std::vector<CASE> cases = {
      {" O", 1, example, L("····O1······0.0123·····0.0456·····0.0789····-0.0010·····0.0000·····0.0020")},
      {"Si", 12, example, L("···Si12·····0.0123·····0.0456·····0.0789····-0.0010·····0.0000·····0.0020")},
      {"Si", 100, example, L("···Si100····0.0123·····0.0456·····0.0789····-0.0010·····0.0000·····0.0020")},
      {"Si", 1000, example, L("···Si***····0.0123·····0.0456·····0.0789····-0.0010·····0.0000·····0.0020")},
      {" X", 2, {nan, nan, nan, nan, nan, nan},
       L("····X2·········NaN········NaN········NaN········NaN········NaN········NaN")},
      {" O", 3, {0, 0, 0, -0.0f, -0.0f, -0.0f},
       L("····O3······0.0000·····0.0000·····0.0000·····0.0000·····0.0000·····0.0000")},
  };
  for (const CASE& c : cases) {
    SET_SITES(c.s);
    SET_TEXT(MAIN.CHEM_SYMB(c.s), c.symbol);
    // Both halves of each off-diagonal pair are set, so the tensor is symmetric whichever half the
    // writer reads.
    MAT3<float>& U = MAIN.UIJ;
    U(1, 1) = c.u[0];
    U(2, 2) = c.u[1];
    U(3, 3) = c.u[2];
    U(2, 3) = U(3, 2) = c.u[3];
    U(1, 3) = U(3, 1) = c.u[4];
    U(1, 2) = U(2, 1) = c.u[5];
    WRITE_CIF_HEADER();
    WRITE_CIF_ANISO_HEADING();
    WRITE_CIF_ANISO(c.s);
    const auto lines = CIF();
    // The header, the nine heading lines and one anisotropic line; the record is 73 characters.
    ASSERT_EQ(lines.size(), 37u);
    EXPECT_EQ(lines[36], c.line) << "site " << c.s;
    EXPECT_EQ(lines[36].size(), 73u);
  }
}

// Without sites the header is followed directly by the anisotropic heading.
TEST_F(CifWriter, NoSitesGiveHeaderAndAnisotropicHeading) {
  WRITE_CIF_HEADER();
  WRITE_CIF_ANISO_HEADING();
  std::vector<std::string> expected = SAMPLE_HEADER("    5.4300", "    5.4300", "    5.4300");
  expected.insert(expected.end(), ANISO_HEADING.begin(), ANISO_HEADING.end());
  EXPECT_EQ(CIF(), expected);
}

TEST_F(CifWriter, WholeFileIsOnDiskWhileItStaysOpen) {
  SET_SITES(1);
  SET_TEXT(MAIN.CHEM_SYMB(1), "Si");
  MAIN.XAVERAGE(1) = MAIN.YAVERAGE(1) = MAIN.ZAVERAGE(1) = 0.5;
  WRITE_CIF_HEADER();
  WRITE_CIF_SITE(1);
  WRITE_CIF_ANISO_HEADING();
  WRITE_CIF_ANISO(1);
  // The flush leaves the file open while its 27 + 1 + 9 + 1 lines are already on disk. Closing
  // afterwards must add nothing.
  FLUSH_CIF_FILE();
  ASSERT_TRUE(CIF_FILE.is_open);
  const std::string on_disk = READ_FILE("sample.cif");
  EXPECT_EQ(CRLF_LINES(on_disk).size(), 27u + 1u + 9u + 1u);
  CLOSE_OUTPUT(CIF_FILE);
  EXPECT_EQ(READ_FILE("sample.cif"), on_disk);
}

// ------------------------------------------------ Cartesian to crystal axes

using VEC = std::array<double, 3>;
VEC CROSS(const VEC& p, const VEC& q) {
  return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}
double DOT(const VEC& p, const VEC& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }

// Puts vector a in column 1, b in column 2 and c in column 3, so A(k, j) is component k of vector
// j.
MAT3<double> COLUMNS(const VEC& a, const VEC& b, const VEC& c) {
  MAT3<double> A;
  for (int k = 1; k <= 3; ++k) {
    A(k, 1) = a[k - 1];
    A(k, 2) = b[k - 1];
    A(k, 3) = c[k - 1];
  }
  return A;
}
VEC COLUMN(const MAT3<double>& A, int j) { return {A(1, j), A(2, j), A(3, j)}; }

// Unit reciprocal vectors from cross products, independent of the cofactors.
std::array<VEC, 3> UNIT_RECIPROCALS(const MAT3<double>& A) {
  // b × c, c × a and a × b point along a*, b* and c*. Normalising drops the common 1/V factor, so
  // the volume is never needed.
  const VEC a = COLUMN(A, 1), b = COLUMN(A, 2), c = COLUMN(A, 3);
  std::array<VEC, 3> r = {CROSS(b, c), CROSS(c, a), CROSS(a, b)};
  for (VEC& v : r) {
    const double n = std::sqrt(DOT(v, v));
    for (double& x : v) x /= n;
  }
  return r;
}

// A triclinic cell (a 5.1, b 6.3, c 7.2; alpha 78, beta 84, gamma 71) turned
// off every axis, so no entry of A is zero.
MAT3<double> TURNED_TRICLINIC() {
  // Standard setting: a lies along x, b lies in the xy plane at gamma from a, and c's x and y
  // parts come from beta and alpha. Its z part makes its length c.
  const double d = std::numbers::pi / 180;
  const double a = 5.1, b = 6.3, c = 7.2, al = 78 * d, be = 84 * d, ga = 71 * d;
  const VEC va = {a, 0, 0};
  const VEC vb = {b * std::cos(ga), b * std::sin(ga), 0};
  const double cx = c * std::cos(be);
  const double cy = c * (std::cos(al) - std::cos(be) * std::cos(ga)) / std::sin(ga);
  const VEC vc = {cx, cy, std::sqrt(c * c - cx * cx - cy * cy)};
  // Rotation by 0.7 rad about (1, 2, 3)/|(1, 2, 3)|.
  const double n = std::sqrt(14.0), ux = 1 / n, uy = 2 / n, uz = 3 / n, t = 0.7;
  // Rodrigues' rotation matrix for unit axis (ux, uy, uz) and angle t, with K = 1 − cos t.
  const double C = std::cos(t), S = std::sin(t), K = 1 - C;
  const double R[3][3] = {{C + ux * ux * K, ux * uy * K - uz * S, ux * uz * K + uy * S},
                          {uy * ux * K + uz * S, C + uy * uy * K, uy * uz * K - ux * S},
                          {uz * ux * K - uy * S, uz * uy * K + ux * S, C + uz * uz * K}};
  auto turn = [&](const VEC& v) {
    return VEC{DOT({R[0][0], R[0][1], R[0][2]}, v), DOT({R[1][0], R[1][1], R[1][2]}, v),
               DOT({R[2][0], R[2][1], R[2][2]}, v)};
  };
  // Rotating all three vectors keeps the cell's lengths and angles but fills every entry of A.
  return COLUMNS(turn(va), turn(vb), turn(vc));
}

TEST(CifAnisoTensor, OrthogonalAxesGiveTheTensorUnchanged) {
  // Widely different axis scales, with the last spanning a factor of 2e6. On orthogonal axes the
  // output must still equal U exactly, converted to double.
  const std::vector<VEC> diagonals = {{5.43, 5.43, 5.43}, {3.1, 7.7, 0.9}, {1e-3, 2e3, 1}};
  MAT3<float> U;
  const float values[3][3] = {{0.03125f, -0.0010f, 0.002f}, {-0.0010f, 1.0e-7f, 0.00005f}, {0.002f, 0.00005f, 12.5f}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) U(i, j) = values[i - 1][j - 1];
  for (const VEC& d : diagonals) {
    MAT3<double> A;
    for (int k = 1; k <= 3; ++k) A(k, k) = d[k - 1];
    const MAT3<double> out = CIF_ANISO_TENSOR(A, U);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(out(i, j), static_cast<double>(U(i, j))) << i << j;
  }
}

// An isotropic tensor u I has U^ij = u cos(angle between a*_i and a*_j).
TEST(CifAnisoTensor, IsotropicTensorOnHexagonalAndTriclinicAxes) {
  const double a = 3.25, c = 5.2;
  // Hexagonal axes with a and b at 120 degrees, so a* and b* meet at 60 degrees; the second cell
  // is the turned triclinic one.
  const std::vector<MAT3<double>> cells = {
      COLUMNS({a, 0, 0}, {-a / 2, a * std::sqrt(3.0) / 2, 0}, {0, 0, c}), TURNED_TRICLINIC()};
  const float u = 0.0125f;
  MAT3<float> U;
  for (int k = 1; k <= 3; ++k) U(k, k) = u;
  for (const MAT3<double>& A : cells) {
    const auto r = UNIT_RECIPROCALS(A);
    const MAT3<double> out = CIF_ANISO_TENSOR(A, U);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(out(i, j), u * DOT(r[i - 1], r[j - 1]), 1e-15) << i << j;
  }
  // Hexagonal: U11 = U22 = U33 = u, U12 = u / 2 (gamma* = 60 degrees).
  const MAT3<double> hex = CIF_ANISO_TENSOR(cells[0], U);
  EXPECT_NEAR(hex(1, 2), u / 2, 1e-15);
  EXPECT_NEAR(hex(1, 3), 0, 1e-15);
}

// U_cart = A N U_cif N A^T, built independently, comes back to U_cif.
TEST(CifAnisoTensor, AnisotropicTensorOnTriclinicAxesTurnsBack) {
  const MAT3<double> A = TURNED_TRICLINIC();
  // V is the cell volume a · (b × c), and star[i] = |b × c| / V and so on are the reciprocal
  // lengths a*, b*, c*.
  const double V = DOT(COLUMN(A, 1), CROSS(COLUMN(A, 2), COLUMN(A, 3)));
  const VEC bc = CROSS(COLUMN(A, 2), COLUMN(A, 3)), ca = CROSS(COLUMN(A, 3), COLUMN(A, 1)),
            ab = CROSS(COLUMN(A, 1), COLUMN(A, 2));
  const double star[3] = {std::sqrt(DOT(bc, bc)) / V, std::sqrt(DOT(ca, ca)) / V, std::sqrt(DOT(ab, ab)) / V};
  const double cif[3][3] = {{0.011, 0.002, -0.003}, {0.002, 0.024, 0.004}, {-0.003, 0.004, 0.017}};
  double cart[3][3] = {};
  // Builds U_cart = A N U_cif N A^T with N = diag(a*, b*, c*) by explicit sums, without using the
  // writer's code.
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          cart[k][l] += A(k + 1, i + 1) * star[i] * cif[i][j] * star[j] * A(l + 1, j + 1);
  // The Cartesian tensor is stored in single precision, which is why the round trip is checked
  // only to 2e-8.
  MAT3<float> U;
  for (int k = 1; k <= 3; ++k)
    for (int l = 1; l <= 3; ++l) U(k, l) = static_cast<float>(cart[k - 1][l - 1]);
  const MAT3<double> out = CIF_ANISO_TENSOR(A, U);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(out(i, j), cif[i - 1][j - 1], 2e-8) << i << j;
}

}  // namespace
