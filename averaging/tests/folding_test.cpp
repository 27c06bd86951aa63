// Folding and sites: the refusal of atoms that cannot be folded, unit-cell
// vectors, cell-relative positions across cell and supercell edges, run lines,
// site symbols, occupancies and the site averages of the first pass.
#include <cmath>
#include <cstring>

#include "averaging/folding.h"
#include "averaging/tests/site_fixture.h"
#include "config/text/run_end.h"

namespace {

using Folding = SITE_TEST;

constexpr std::uint8_t BOTH = GAVE_REFERENCE_NUMBER | GAVE_CELL_INDICES;

TEST_F(Folding, UnitCellVectorsAreScaledByTheirOwnAxis) {
  MAT3<double> half;
  half(1, 1) = 5;  // a
  half(1, 2) = 1;  // b, off the y axis
  half(2, 2) = 6;
  half(3, 3) = 8;  // c
  LOAD_ATOMS(2, 3, 4, half, {{"Si", 0.1, 0.1, 0.1, 1, 0, 0, 0}});
  MOD_COMMONS.METRIC(1, 1) = 25;
  SET_UP_SITES();
  const MAT3<double>& V = MOD_COMMONS.VECTORS;
  const double expected[3][3] = {{5, 0, 0}, {2.0 / 3.0, 4, 0}, {0, 0, 4}};  // columns a, b, c
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(V(k, j), expected[j - 1][k - 1]) << "component " << k << " of vector " << j;
  EXPECT_EQ(MOD_COMMONS.METRIC(1, 1), 25);  // the supercell metric stays
}

// One atom folded along one axis; the other two axes hold a plain atom of
// another count and cell, so an axis that takes the wrong count or index shows.
struct FOLD_CASE {
  const char* what;
  std::int32_t N, cell;
  double fraction;
  double relative;  // cell-relative position
  double residue;   // X2 less the offset within the cell, exactly
};

const std::vector<FOLD_CASE> FOLD_CASES = {
    {"inside its cell, N = 4", 4, 3, 0.99, 0.96, 0},
    {"across the supercell edge, N = 4", 4, 3, 0.002, 1.008, 0},
    {"N = 1, offset exactly 1 is not wrapped", 1, 0, 0.5, 0.5, 0},
    {"N = 1, just below half", 1, 0, 0.49, 0.49, 0},
    {"N = 1, just above half turns negative", 1, 0, 0.51, -0.49, 0},
    {"N = 1, fraction 0.9", 1, 0, 0.9, -0.1, 0},
    {"N = 2, cell 1 across the edge", 2, 1, 0.005, -0.99, 0},
    {"N = 2, cell 0 inside", 2, 0, 0.3, 0.6, 0},
    {"N = 3, cell 2 across the edge", 3, 2, 0.001, 1.003, 0},
    {"N = 3, cell 1 inside", 3, 1, 0.5, 0.5, 0},
    {"N = 3, cell 0 below its origin", 3, 0, 0.99, -0.03, 0},
    {"N = 10, the bracket leaves a residue in X2", 10, 1, 0.15, 0.5, -2.220446049250313e-16},
};

TEST_F(Folding, CellRelativePositionsOnEachAxis) {
  for (const FOLD_CASE& c : FOLD_CASES)
    for (int axis = 1; axis <= 3; ++axis) {
      SCOPED_TRACE(std::string(c.what) + ", axis " + std::to_string(axis));
      RESET_MOD_COMMONS();
      RESET_MAIN_STATE();
      std::int32_t N[3] = {5, 5, 5}, cell[3] = {2, 2, 2};
      double f[3] = {0.5, 0.5, 0.5};  // cell 2 of 5: cell-relative 0.5
      N[axis - 1] = c.N;
      cell[axis - 1] = c.cell;
      f[axis - 1] = c.fraction;
      LOAD_ATOMS(N[0], N[1], N[2], DIAGONAL(1, 1, 1), {{"O ", f[0], f[1], f[2], 1, cell[0], cell[1], cell[2]}});
      SET_UP_SITES();
      const double* rel2[3] = {MAIN.X2.DATA(), MAIN.Y2.DATA(), MAIN.Z2.DATA()};
      double offset[3];
      for (int k = 0; k < 3; ++k) {
        offset[k] = CELL_OFFSET(MOD_COMMONS.ATOMS(k + 1, 1), CELL_ORIGIN(cell[k], N[k]), N[k]);
        const double want = k == axis - 1 ? c.relative : 0.5;
        EXPECT_NEAR(offset[k], want, 1e-12) << "axis " << k + 1;
      }
      EXPECT_EQ(rel2[axis - 1][0] - offset[axis - 1], c.residue);
    }
}

// The origin of cell n of N is 2n / N rounded to a double, less 1 (exact for
// these values, the rounded quotient lying in 0.5..2). Written out by hand:
// where 2n / N is not a double the origin is not the double nearest 2n / N - 1
// (2/3 - 1), and a quotient 2 / N multiplied by n would differ (3/10, 7/10).
// Every path gives these bits: the expression, the table, and the expression
// again for an index outside the table or an axis without one. No table holds
// more than one cell per atom.
TEST_F(Folding, CellOriginsAreTheExpressionsBits) {
  struct CASE {
    std::int32_t n, N;
    double origin;
  };
  const std::vector<CASE> cases = {
      {0, 1, -1.0},
      {1, 1, 1.0},
      {0, 4, -1.0},
      {1, 4, -0.5},
      {3, 4, 0.5},
      {5, 4, 1.5},
      {-1, 4, -1.5},
      {1, 3, -0x1.5555555555556p-2},  // 2/3 is 0x1.5555555555555p-1; -1/3 nearest is -0x1.5555555555555p-2
      {2, 3, 0x1.5555555555554p-2},   // 4/3 is 0x1.5555555555555p+0
      {3, 10, -0x1.999999999999ap-2},  // 0.6 is 0x1.3333333333333p-1; 3 * 0.2 is 0x1.3333333333334p-1
      {7, 10, 0x1.9999999999998p-2},   // 1.4 is 0x1.6666666666666p+0; 0.4 nearest is 0x1.999999999999ap-2
      {-3, 10, -0x1.999999999999ap+0},
      {124, 125, 0x1.f7ced916872b0p-1},  // 1.984 is 0x1.fbe76c8b43958p+0
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE("cell " + std::to_string(c.n) + " of " + std::to_string(c.N));
    const double by_table = MAKE_CELL_ORIGINS(c.N, c.N).AT(c.n);
    const double without_table = MAKE_CELL_ORIGINS(c.N, 0).AT(c.n);
    const double by_expression = CELL_ORIGIN(c.n, c.N);
    EXPECT_EQ(std::memcmp(&by_expression, &c.origin, sizeof c.origin), 0) << std::hexfloat << by_expression;
    EXPECT_EQ(std::memcmp(&by_table, &c.origin, sizeof c.origin), 0) << std::hexfloat << by_table;
    EXPECT_EQ(std::memcmp(&without_table, &c.origin, sizeof c.origin), 0) << std::hexfloat << without_table;
  }
  for (const std::int32_t count : {1, 2, 3, 7, 10, 125}) {
    const CELL_ORIGINS t = MAKE_CELL_ORIGINS(count, 2 * count);
    EXPECT_EQ(t.origin.size(), static_cast<std::size_t>(count));
    for (std::int32_t c = -3; c <= count + 3; ++c) {
      const double want = CELL_ORIGIN(c, count);
      const double got = t.AT(c);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << "cell " << c << " of " << count;
    }
    EXPECT_TRUE(MAKE_CELL_ORIGINS(count + 1, count).origin.empty());
  }
  EXPECT_TRUE(std::isnan(MAKE_CELL_ORIGINS(0, 10).AT(0)));
}

// Nothing tests the counts: an axis of no cells gives NaN positions along it
// (cell 0 has the origin 0 / 0 - 1, cell 1 an infinite one, and either offset
// is multiplied by 0 cells) and leaves the other axes alone.
TEST_F(Folding, ZeroCellCountGivesNaNAlongItsAxis) {
  LOAD_ATOMS(2, 2, 0, DIAGONAL(3, 3, 3), {{"Si", 0.1, 0.2, 0.3, 1, 0, 0, 0}, {"Si", 0.6, 0.7, 0.3, 1, 1, 1, 1}});
  SET_UP_SITES();
  EXPECT_NEAR(MAIN.X2(1), 0.2, 1e-12);
  EXPECT_NEAR(MAIN.Y2(1), 0.4, 1e-12);
  EXPECT_NEAR(MAIN.X2(2), 0.2, 1e-12);
  EXPECT_NEAR(MAIN.Y2(2), 0.4, 1e-12);
  EXPECT_TRUE(std::isnan(MAIN.Z2(1)));
  EXPECT_TRUE(std::isnan(MAIN.Z2(2)));
  EXPECT_TRUE(std::isinf(MOD_COMMONS.VECTORS(3, 3)));
  EXPECT_EQ(MAIN.NSITES, 1);
}

// What the runs print and which symbol each site keeps.
struct SITES_CASE {
  const char* what;
  std::vector<FIXTURE_ATOM> atoms;
  std::int32_t nsites;
  std::vector<const char*> symbols;  // CHEM_SYMB(1..NSITES)
  std::string console;
};

std::vector<FIXTURE_ATOM> RUNS_20_40_20() {
  std::vector<FIXTURE_ATOM> atoms;
  for (int i = 0; i < 80; ++i) atoms.push_back({i < 20 || i >= 60 ? "Si" : "O ", 0.1, 0.1, 0.1, i < 20 || i >= 60 ? 1 : 2, 0, 0, 0});
  return atoms;
}

// One atom, then `copies` copies of another: enough atoms for the site numbers used.
std::vector<FIXTURE_ATOM> TWO_RUNS(const FIXTURE_ATOM& first, const FIXTURE_ATOM& other, int copies) {
  std::vector<FIXTURE_ATOM> atoms{first};
  for (int k = 0; k < copies; ++k) atoms.push_back(other);
  return atoms;
}

const std::string RUN_LINES_20_40_20 =
    "           1          20\n"
    "          21          60\n"
    "          61          80\n";

TEST_F(Folding, RunLinesAndSiteSymbols) {
  const std::vector<SITES_CASE> cases = {
      {"runs of 20, 40 and 20 atoms", RUNS_20_40_20(), 2, {"Si", " O"}, RUN_LINES_20_40_20},
      {"a site keeps its last atom's symbol, right-aligned",
       {{"Si", 0.1, 0.1, 0.1, 1, 0, 0, 0}, {"O ", 0.2, 0.2, 0.2, 1, 0, 0, 0}},
       1,
       {" O"},
       "           1           1\n           2           2\n"},
      {"a two-letter symbol at site 12; sites without atoms get X",
       TWO_RUNS({"Si", 0.1, 0.1, 0.1, 12, 0, 0, 0}, {"C ", 0.2, 0.2, 0.2, 2, 0, 0, 0}, 11),
       12,
       {" X", " C", " X", " X", " X", " X", " X", " X", " X", " X", " X", "Si"},
       "           1           1\n           2          12\n"},
      {"a blank symbol stays two blanks",
       {{"  ", 0.1, 0.1, 0.1, 1, 0, 0, 0}, {"Fe", 0.1, 0.1, 0.1, 2, 0, 0, 0}},
       2,
       {"  ", "Fe"},
       "           1           1\n           2           2\n"},
      {"one run", TWO_RUNS({"Na", 0.1, 0.1, 0.1, 3, 0, 0, 0}, {"Na", 0.2, 0.2, 0.2, 1, 0, 0, 0}, 2), 3,
       {"Na", " X", "Na"}, "           1           3\n"},
      {"no atoms", {}, 0, {}, ""},
  };
  for (const SITES_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    RESET_MOD_COMMONS();
    RESET_MAIN_STATE();
    CONSOLE().memory.clear();
    LOAD_ATOMS(1, 1, 1, DIAGONAL(1, 1, 1), c.atoms);
    SET_UP_SITES();
    EXPECT_EQ(CONSOLE_TEXT(), c.console);
    ASSERT_EQ(MAIN.NSITES, c.nsites);
    ASSERT_EQ(MAIN.CHEM_SYMB.SIZE(), c.nsites);
    ASSERT_EQ(MAIN.OCCUP.SIZE(), c.nsites);
    ASSERT_EQ(MAIN.XAVERAGE.SIZE(), c.nsites);
    ASSERT_EQ(MAIN.ZAVERAGE.SIZE(), c.nsites);
    for (std::int32_t s = 1; s <= c.nsites; ++s) {
      EXPECT_EQ(std::string(VIEW(MAIN.CHEM_SYMB(s))), c.symbols[s - 1]) << "site " << s;
      EXPECT_EQ(MAIN.OCCUP(s), 1.0f) << "site " << s;
    }
  }
}

// Averages of hand-set cell-relative positions (the first pass reads X2 only).
struct AVERAGE_CASE {
  const char* what;
  std::vector<std::int32_t> refs;
  std::vector<double> x2;  // also used, negated, for Y2; Z2 holds 7
  std::int32_t site;
  double average;          // NaN for a site without atoms
  std::int32_t count;
};

// The first pass's input, cell-relative positions of atoms with their
// reference numbers and NSITES sites, and the pass's sums over all atoms.
void SUM_CELL_RELATIVE_ATOMS(const std::vector<std::int32_t>& refs, const std::vector<double>& x2,
                             const std::vector<double>& y2, const std::vector<double>& z2, std::int32_t nsites) {
  const std::int32_t n = static_cast<std::int32_t>(refs.size());
  MOD_COMMONS.NATOMS = n;
  MOD_COMMONS.REFERENCE_NUMBER.ALLOCATE(n);
  MAIN.X2.ALLOCATE(n);
  MAIN.Y2.ALLOCATE(n);
  MAIN.Z2.ALLOCATE(n);
  for (std::int32_t i = 1; i <= n; ++i) {
    MOD_COMMONS.REFERENCE_NUMBER(i) = refs[i - 1];
    MAIN.X2(i) = x2[i - 1];
    MAIN.Y2(i) = y2[i - 1];
    MAIN.Z2(i) = z2[i - 1];
  }
  MAIN.NSITES = nsites;
  MAIN.XAVERAGE.ALLOCATE(nsites);
  MAIN.YAVERAGE.ALLOCATE(nsites);
  MAIN.ZAVERAGE.ALLOCATE(nsites);
  SUM_SITE_POSITIONS();
}

TEST_F(Folding, SiteAveragesArePlainMeansInAtomOrder) {
  const std::vector<AVERAGE_CASE> cases = {
      {"unreduced values across the cell edge", {1, 1}, {0.98, 1.02}, 1, 1.0, 2},
      {"atoms of other sites are passed over", {2, 1, 2, 1, 3}, {5, 0.25, 7, 0.75, 9}, 1, 0.5, 2},
      {"sums follow atom order", {1, 1, 1}, {1e16, 1, -1e16}, 1, 0.0, 3},
      {"the other order gives another value", {1, 1, 1}, {1e16, -1e16, 1}, 1, 1.0 / 3.0, 3},
      {"a site that no atom carries", {1, 3}, {0.5, 0.5}, 2, NAN, 0},
      {"numbers outside the sites count for none", {0, 1, 4, 1, -2}, {9, 0.25, 9, 0.75, 9}, 1, 0.5, 2},
  };
  for (const AVERAGE_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    RESET_MOD_COMMONS();
    RESET_MAIN_STATE();
    std::vector<double> y2;
    for (double x : c.x2) y2.push_back(-x);
    SUM_CELL_RELATIVE_ATOMS(c.refs, c.x2, y2, std::vector<double>(c.x2.size(), 7.0), 3);
    SITE_AVERAGES(c.site);
    EXPECT_EQ(MAIN.NSITE_ATOMS, c.count);
    if (std::isnan(c.average)) {
      EXPECT_TRUE(std::isnan(MAIN.XAVERAGE(c.site)));
      EXPECT_TRUE(std::isnan(MAIN.YAVERAGE(c.site)));
      EXPECT_TRUE(std::isnan(MAIN.ZAVERAGE(c.site)));
    } else {
      EXPECT_EQ(MAIN.XAVERAGE(c.site), c.average);
      EXPECT_EQ(MAIN.YAVERAGE(c.site), -c.average);
      EXPECT_EQ(MAIN.ZAVERAGE(c.site), 7.0);
    }
  }
}

// Many atoms of interleaved sites: every atom of each site is counted, and
// only its own.
TEST_F(Folding, SiteAveragesOfInterleavedSites) {
  const std::int32_t n = 1000;
  std::vector<std::int32_t> refs;
  std::vector<double> x2;
  for (std::int32_t i = 1; i <= n; ++i) {
    refs.push_back(1 + (i * 7) % 13);
    x2.push_back(i);
  }
  SUM_CELL_RELATIVE_ATOMS(refs, x2, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0), 13);
  for (std::int32_t s = 1; s <= 13; ++s) {
    double sum = 0;
    std::int32_t count = 0;
    for (std::int32_t i = 1; i <= n; ++i)
      if (1 + (i * 7) % 13 == s) {
        sum += i;
        ++count;
      }
    SITE_AVERAGES(s);
    EXPECT_EQ(MAIN.NSITE_ATOMS, count) << "site " << s;
    EXPECT_EQ(MAIN.XAVERAGE(s), sum / count) << "site " << s;
    EXPECT_EQ(MAIN.YAVERAGE(s), 1.0) << "site " << s;
  }
}

// Atoms that cannot be folded: an error report before anything else happens.
struct UNFOLDABLE_CASE {
  const char* what;
  bool reference_array, cell_array;  // which optional arrays the reader made
  std::vector<std::int32_t> refs;
  std::vector<std::uint8_t> gave;
  const char* message;
};

TEST_F(Folding, AtomsWithoutSiteOrCellAreAnErrorReport) {
  const std::vector<UNFOLDABLE_CASE> cases = {
      {"three integers on every line", false, false, {1, 1}, {GAVE_CELL_INDICES, GAVE_CELL_INDICES},
       "on line 11, atom 1 of the atom block has no reference number and no unit-cell indices"},
      {"one integer on every line", true, false, {1, 1}, {GAVE_REFERENCE_NUMBER, GAVE_REFERENCE_NUMBER},
       "on line 11, atom 1 of the atom block has no unit-cell indices"},
      {"a later line with one integer", true, true, {1, 1, 1}, {BOTH, BOTH, GAVE_REFERENCE_NUMBER},
       "on line 13, atom 3 of the atom block has no unit-cell indices"},
      {"a later line with three integers", true, true, {1, 1}, {BOTH, GAVE_CELL_INDICES},
       "on line 12, atom 2 of the atom block has no reference number"},
      {"a later line without integers", true, true, {1, 1}, {BOTH, 0},
       "on line 12, atom 2 of the atom block has no reference number and no unit-cell indices"},
      {"reference number 0", true, true, {1, 0, 1}, {BOTH, BOTH, BOTH},
       "on line 12, atom 2 of the atom block has the reference number 0 (sites are numbered from 1)"},
      {"negative reference number and no cells", true, true, {1, -3}, {BOTH, GAVE_REFERENCE_NUMBER},
       "on line 12, atom 2 of the atom block has the reference number -3 (sites are numbered from 1) and no unit-cell "
       "indices"},
  };
  for (const UNFOLDABLE_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    RESET_MOD_COMMONS();
    RESET_MAIN_STATE();
    CONSOLE().memory.clear();
    MAIN.CONFIG_NAME = MAKE_TEXT<80>("sample");
    std::vector<FIXTURE_ATOM> atoms;
    for (std::size_t i = 0; i < c.refs.size(); ++i) atoms.push_back({"Si", 0.1, 0.1, 0.1, c.refs[i], 0, 0, 0, c.gave[i]});
    LOAD_ATOMS(2, 2, 2, DIAGONAL(1, 1, 1), atoms);
    MOD_COMMONS.FIRST_ATOM_LINE = 11;  // the reader's atom block began there
    if (!c.reference_array) MOD_COMMONS.REFERENCE_NUMBER.RELEASE();
    if (!c.cell_array) MOD_COMMONS.REFERENCE_CELL.RELEASE();
    testing::internal::CaptureStderr();
    int status = -1;
    try {
      SET_UP_SITES();
    } catch (const RUN_END& end) {
      status = end.status;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, EXIT_ERROR);
    EXPECT_EQ(err.find("rmcaverage: error: cannot fold the configuration: " + std::string(c.message)), 0u) << err;
    EXPECT_NE(err.find(": sample.rmc6f\n"), std::string::npos) << err;
    EXPECT_EQ(CONSOLE_TEXT(), "");  // no run line
    EXPECT_FALSE(MAIN.X2.ALLOCATED());
    EXPECT_EQ(MOD_COMMONS.VECTORS(1, 1), 1.0);  // not yet rescaled
  }
}

}  // namespace
