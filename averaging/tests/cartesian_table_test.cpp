// The Cartesian table: file name and headings, the record layout with its
// overflow asterisks, the conversion with non-orthogonal cells, the absence of
// fused multiply-adds, and the displacements of real folded sites.
#include <cmath>
#include <cstring>
#include <random>

#include "averaging/cartesian_table.h"
#include "averaging/folding.h"
#include "averaging/tests/site_fixture.h"

namespace {

using CartesianTable = SITE_TEST;

const std::string HEADINGS =
    " RN - reference number (a column in rmc6f file indicating an atom type\r\n"
    " in the unit cell)\r\n"
    " XYZ - Cartesian coordinates of the atom reduced to unit cell in Angstrom\r\n"
    " dXdYdZ - diplacements from the average positions in Angstrom\r\n"
    " Nx,Ny,Nz - unit cell indices in the box\r\n"
    " RN    X    Y     Z   dX  dY  dZ Nx  Ny  Nz\r\n";

// Along each axis of the fixture's supercells: a power of two, so that the
// cell origins of every cell index used are exact, and wide enough for offsets
// within a cell up to 10^5 cell edges.
constexpr std::int32_t FIXTURE_CELLS = 1 << 18;

// Sets up NATOMS atoms with cell-relative positions X2 and box coordinates that
// put each atom at the offset `kept` from its cell's origin (the position
// itself unless given apart; the two agree up to rounding in a run), and site
// averages.
void SET_ATOMS(const std::vector<std::array<double, 3>>& positions, const std::vector<std::int32_t>& refs,
               const std::vector<std::array<std::int32_t, 3>>& cells, std::int32_t nsites,
               const std::vector<std::array<double, 3>>& averages,
               const std::vector<std::array<double, 3>>& kept = {}) {
  const std::int32_t n = static_cast<std::int32_t>(positions.size());
  MOD_COMMONS.NATOMS = n;
  for (int k = 1; k <= 3; ++k) MOD_COMMONS.SUPERCELL(k) = FIXTURE_CELLS;
  MOD_COMMONS.ATOMS.ALLOCATE(3, n);
  MOD_COMMONS.REFERENCE_NUMBER.ALLOCATE(n);
  MOD_COMMONS.REFERENCE_CELL.ALLOCATE(n, 3);
  ARRAY1<double>* sets[3] = {&MAIN.X2, &MAIN.Y2, &MAIN.Z2};
  for (ARRAY1<double>* a : sets) a->ALLOCATE(n);
  for (std::int32_t i = 1; i <= n; ++i) {
    MOD_COMMONS.REFERENCE_NUMBER(i) = refs[i - 1];
    for (int k = 1; k <= 3; ++k) {
      const std::int32_t c = cells[i - 1][k - 1];
      const double offset = (kept.empty() ? positions : kept)[i - 1][k - 1];
      (*sets[k - 1])(i) = positions[i - 1][k - 1];
      MOD_COMMONS.REFERENCE_CELL(i, k) = c;
      MOD_COMMONS.ATOMS(k, i) = CELL_ORIGIN(c, FIXTURE_CELLS) + offset * 2.0 / FIXTURE_CELLS;
    }
  }
  MAIN.NSITES = nsites;
  MAIN.XAVERAGE.ALLOCATE(nsites);
  MAIN.YAVERAGE.ALLOCATE(nsites);
  MAIN.ZAVERAGE.ALLOCATE(nsites);
  for (std::int32_t s = 1; s <= nsites; ++s) {
    MAIN.XAVERAGE(s) = averages[s - 1][0];
    MAIN.YAVERAGE(s) = averages[s - 1][1];
    MAIN.ZAVERAGE(s) = averages[s - 1][2];
  }
}

// Atom i's offsets within its cell as the table works them out from the box
// coordinates: `kept` up to the rounding of the box coordinates.
std::array<double, 3> OFFSETS(std::int32_t i) {
  std::array<double, 3> t;
  for (int k = 1; k <= 3; ++k)
    t[k - 1] = CELL_OFFSET(MOD_COMMONS.ATOMS(k, i), CELL_ORIGIN(MOD_COMMONS.REFERENCE_CELL(i, k), FIXTURE_CELLS),
                           FIXTURE_CELLS);
  return t;
}

std::vector<std::string> TABLE_RECORDS() {
  std::vector<std::string> lines = FILE_LINES("Cart_coord_sample.txt");
  EXPECT_GE(lines.size(), 6u);
  return std::vector<std::string>(lines.begin() + (lines.size() >= 6 ? 6 : lines.size()), lines.end());
}

TEST_F(CartesianTable, WithoutAtomsTheFileHoldsTheSixHeadings) {
  MAIN.CONFIG_NAME = MAKE_TEXT<80>("sample");
  SET_ATOMS({}, {}, {}, 0, {});
  WRITE_CARTESIAN_TABLE();
  EXPECT_EQ(READ_FILE("Cart_coord_sample.txt"), HEADINGS);
}

// With unit vectors along x, y, z the record shows the cell-relative values,
// so each field's width and overflow can be set directly.
struct RECORD_CASE {
  const char* what;
  std::int32_t ref;
  std::array<double, 3> position, average;
  std::array<std::int32_t, 3> cells;
  const char* record;
};

TEST_F(CartesianTable, RecordLayoutAndAsterisks) {
  const std::vector<RECORD_CASE> cases = {
      {"plain values", 1, {0.1, 0.2, 0.3}, {0.05, 0.25, 0.3}, {0, 1, 2},
       "  1    0.10000    0.20000    0.30000   0.05000  -0.05000   0.00000  0  1  2"},
      {"reference number 999 fits", 999, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
       "999    0.00000    0.00000    0.00000   0.00000   0.00000   0.00000  0  0  0"},
      {"reference number 1000 is asterisks", 1000, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
       "***    0.00000    0.00000    0.00000   0.00000   0.00000   0.00000  0  0  0"},
      {"cell indices of three digits fill their columns", 2, {0, 0, 0}, {0, 0, 0}, {100, 999, -99},
       "  2    0.00000    0.00000    0.00000   0.00000   0.00000   0.00000100999-99"},
      {"cell indices below -99 or above 999", 2, {0, 0, 0}, {0, 0, 0}, {-100, 1000, 5},
       "  2    0.00000    0.00000    0.00000   0.00000   0.00000   0.00000******  5"},
      {"positions that round to 100000 or -10000", 3, {99999.999996, -9999.999996, 99999.99999},
       {99999.999996, -9999.999996, 99999.99999}, {0, 0, 0},
       "  3**********************99999.99999   0.00000   0.00000   0.00000  0  0  0"},
      {"the widest negative position", 3, {-9999.99999, 0, 0}, {-9999.99999, 0, 0}, {0, 0, 0},
       "  3-9999.99999    0.00000    0.00000   0.00000   0.00000   0.00000  0  0  0"},
      {"displacements that round to 10000 or -1000", 4, {0.5, 0.5, 0.5}, {-9999.5, 1000.499996, 0.5 - 9999.99999},
       {0, 0, 0}, "  4    0.50000    0.50000    0.50000********************9999.99999  0  0  0"},
      {"the widest negative displacement", 4, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5 + 999.99999}, {0, 0, 0},
       "  4    0.50000    0.50000    0.50000   0.00000   0.00000-999.99999  0  0  0"},
  };
  MAIN.CONFIG_NAME = MAKE_TEXT<80>("sample");
  for (const RECORD_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    RESET_MOD_COMMONS();
    std::vector<std::array<double, 3>> averages(static_cast<std::size_t>(c.ref), c.average);
    SET_ATOMS({c.position}, {c.ref}, {c.cells}, c.ref, averages);
    MOD_COMMONS.VECTORS = DIAGONAL(1, 1, 1);
    WRITE_CARTESIAN_TABLE();
    const std::vector<std::string> records = TABLE_RECORDS();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], c.record);
    EXPECT_EQ(records[0].size(), 75u);
  }
}

// Every entry of the cell matrix is non-zero: a component that read an
// already replaced X2 or Y2, or mixed rows and columns, shows.
TEST_F(CartesianTable, ConversionWithAGeneralCell) {
  struct CASE {
    const char* what;
    std::array<double, 9> columns;  // a, b, c
    std::array<double, 3> position, kept, average, cartesian, displacement;
  };
  const std::vector<CASE> cases = {
      {"a, b, c along x, y, z", {5, 0, 0, 0, 6, 0, 0, 0, 7}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, {0, 0.25, 0.5},
       {0.5, 1.2, 2.1}, {0.5, -0.3, -1.4}},
      {"a general cell", {4, 1, 0.5, 1, 3, 0.25, 0.5, 0.5, 6}, {0.25, 0.5, 0.1}, {0.25, 0.5, 0.1}, {0.5, 0.5, 0.5},
       {1.55, 1.8, 0.85}, {-1.2, -0.45, -2.525}},
      // Position and offset agree up to rounding in a run; set apart, they show which one each part reads.
      {"displacements come from the kept copy", {5, 0, 0, 0, 6, 0, 0, 0, 7}, {0.1, 0.2, 0.3}, {0.5, 0.5, 0.5},
       {0, 0.25, 0.5}, {0.5, 1.2, 2.1}, {2.5, 1.5, 0}},
  };
  MAIN.CONFIG_NAME = MAKE_TEXT<80>("sample");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    RESET_MOD_COMMONS();
    SET_ATOMS({c.position, {0.0, 0.0, 0.0}}, {1, 1}, {{0, 0, 0}, {0, 0, 0}}, 1, {c.average},
              {c.kept, {0.0, 0.0, 0.0}});
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k) MOD_COMMONS.VECTORS(k, j) = c.columns[(j - 1) * 3 + (k - 1)];
    const std::array<double, 3> box = {MOD_COMMONS.ATOMS(1, 1), MOD_COMMONS.ATOMS(2, 1), MOD_COMMONS.ATOMS(3, 1)};
    WRITE_CARTESIAN_TABLE();
    const double x2[3] = {MAIN.X2(1), MAIN.Y2(1), MAIN.Z2(1)};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(x2[k], c.cartesian[k], 1e-12) << "component " << k + 1;
      EXPECT_EQ(MOD_COMMONS.ATOMS(k + 1, 1), box[k]) << "the box coordinates stay";
    }
    const std::vector<std::string> records = TABLE_RECORDS();
    ASSERT_EQ(records.size(), 2u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(std::stod(records[0].substr(3 + 11 * k, 11)), c.cartesian[k], 6e-6);
      EXPECT_NEAR(std::stod(records[0].substr(36 + 10 * k, 10)), c.displacement[k], 6e-6);
    }
  }
}

std::string FIELD(int w, int d, double v) {
  std::string s(static_cast<std::size_t>(w), ' ');
  FORMAT_FWD(s.data(), w, d, v);
  return s;
}

// Products rounded one by one, then summed in order: a fused multiply-add
// (in any of the forms a compiler could pick) would change these results.
TEST_F(CartesianTable, NoProductIsFusedIntoASum) {
  struct CASE {
    const char* what;
    double a, b, c;  // x components of the cell vectors
    double u, v, w;  // cell-relative position (and displacement: averages are 0)
    std::vector<int> told_apart;  // the fused forms below that this case detects
    bool shows_in_print;
  };
  const std::vector<CASE> cases = {
      {"two products that cancel exactly", 3, 3, 0, 0.1, -0.1, 0, {0, 1, 3, 4}, false},
      {"the third product cancels the first", 3, 0, 3, 0.1, 0, -0.1, {2, 3, 4}, false},
      {"a sum just below a rounding boundary of the fifth decimal", 5.4321, 1.8765, 0.7777, 0.09360565679827758,
       0.2740665903646226, 0.2723463480607718, {0, 1, 2, 3, 4}, true},
  };
  MAIN.CONFIG_NAME = MAKE_TEXT<80>("sample");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    RESET_MOD_COMMONS();
    SET_ATOMS({{c.u, c.v, c.w}}, {1}, {{0, 0, 0}}, 1, {{0, 0, 0}});
    MOD_COMMONS.VECTORS = DIAGONAL(1, 1, 1);
    MOD_COMMONS.VECTORS(1, 1) = c.a;
    MOD_COMMONS.VECTORS(1, 2) = c.b;
    MOD_COMMONS.VECTORS(1, 3) = c.c;
    const double plain = (c.u * c.a + c.v * c.b) + c.w * c.c;
    const double fused[5] = {std::fma(c.u, c.a, c.v * c.b) + c.w * c.c, std::fma(c.v, c.b, c.u * c.a) + c.w * c.c,
                             std::fma(c.w, c.c, c.u * c.a + c.v * c.b),
                             std::fma(c.w, c.c, std::fma(c.u, c.a, c.v * c.b)),
                             std::fma(c.w, c.c, std::fma(c.v, c.b, c.u * c.a))};
    for (int f : c.told_apart) {
      ASSERT_NE(fused[f], plain) << "form " << f << " is no longer told apart";
      if (c.shows_in_print) {
        ASSERT_NE(FIELD(11, 5, fused[f]), FIELD(11, 5, plain)) << "form " << f;
      }
    }
    WRITE_CARTESIAN_TABLE();
    EXPECT_EQ(std::memcmp(&MAIN.X2(1), &plain, sizeof plain), 0) << MAIN.X2(1) << " vs " << plain;
    const std::vector<std::string> records = TABLE_RECORDS();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].substr(3, 11), FIELD(11, 5, plain));
    // The displacement takes the offsets within the cell (the averages are 0).
    const std::array<double, 3> t = OFFSETS(1);
    EXPECT_EQ(records[0].substr(36, 10), FIELD(10, 5, (t[0] * c.a + t[1] * c.b) + t[2] * c.c));
  }
}

// The records are formatted in blocks straight into the file: over several
// blocks and a partial one, each record is what the one-record writer gives.
TEST_F(CartesianTable, RecordsAcrossBlocksMatchTheRecordWriter) {
  const std::int32_t n = static_cast<std::int32_t>(2 * RECORDS_PER_ROOM + 7);
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> cell(-0.2, 1.2), average(0.0, 1.0);
  std::vector<std::array<double, 3>> positions, averages(20);
  std::vector<std::int32_t> refs;
  std::vector<std::array<std::int32_t, 3>> cells;
  for (auto& a : averages) a = {average(g), average(g), average(g)};
  for (std::int32_t i = 0; i < n; ++i) {
    positions.push_back({cell(g), cell(g), cell(g)});
    refs.push_back(1 + static_cast<std::int32_t>(g() % 20));
    cells.push_back({static_cast<std::int32_t>(g() % 40), static_cast<std::int32_t>(g() % 1200) - 100,
                     static_cast<std::int32_t>(g() % 9)});
  }
  MAIN.CONFIG_NAME = MAKE_TEXT<80>("sample");
  SET_ATOMS(positions, refs, cells, 20, averages);
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 3; ++k) MOD_COMMONS.VECTORS(k, j) = (j == k ? 7.5 : 0.0) + 0.25 * j - 0.5 * k;
  const MAT3<double> V = MOD_COMMONS.VECTORS;
  WRITE_CARTESIAN_TABLE();

  OUTPUT_CHANNEL want;
  OPEN_MEMORY_OUTPUT(want, true);
  for (std::int32_t i = 0; i < n; ++i) {
    const auto& p = positions[i];
    const auto& a = averages[refs[i] - 1];
    const std::array<double, 3> t = OFFSETS(i + 1);
    const double e[3] = {t[0] - a[0], t[1] - a[1], t[2] - a[2]};
    WRITE_RECORD(want, CARTESIAN_RECORD,
                 {refs[i], CARTESIAN_COMPONENT(V, 1, p[0], p[1], p[2]), CARTESIAN_COMPONENT(V, 2, p[0], p[1], p[2]),
                  CARTESIAN_COMPONENT(V, 3, p[0], p[1], p[2]), CARTESIAN_COMPONENT(V, 1, e[0], e[1], e[2]),
                  CARTESIAN_COMPONENT(V, 2, e[0], e[1], e[2]), CARTESIAN_COMPONENT(V, 3, e[0], e[1], e[2]),
                  cells[i][0], cells[i][1], cells[i][2]});
  }
  const std::vector<std::string> records = TABLE_RECORDS();
  const std::vector<std::string> expected = CRLF_LINES(want.memory);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(n));
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) ASSERT_EQ(records[i], expected[i]) << "atom " << i + 1;
  EXPECT_EQ(READ_FILE("Cart_coord_sample.txt").size(), HEADINGS.size() + 77u * static_cast<std::size_t>(n));
}

// A folded 2 x 2 x 1 supercell: the displacements of a site add up to zero
// and each is the position less the Cartesian site average.
TEST_F(CartesianTable, DisplacementsOfFoldedSites) {
  MAT3<double> half;  // supercell a = (8, 0, 0), b = (2, 7, 0), c = (0.5, 1, 5), halved
  half(1, 1) = 4;
  half(1, 2) = 1;
  half(2, 2) = 3.5;
  half(1, 3) = 0.25;
  half(2, 3) = 0.5;
  half(3, 3) = 2.5;
  // Site 1 near the cell origins, its atoms straying across cell and supercell
  // edges; site 2 in the middle of each cell; site 3 a single atom.
  const std::vector<FIXTURE_ATOM> atoms = {
      {"Ti", 0.987, 0.995, 0.03, 1, 0, 0, 0}, {"O ", 0.26, 0.24, 0.5, 2, 0, 0, 0},
      {"Ti", 0.511, 0.004, 0.01, 1, 1, 0, 0}, {"O ", 0.745, 0.255, 0.49, 2, 1, 0, 0},
      {"Ti", 0.006, 0.493, 0.98, 1, 0, 1, 0}, {"O ", 0.25, 0.76, 0.51, 2, 0, 1, 0},
      {"Ti", 0.497, 0.502, 0.02, 1, 1, 1, 0}, {"O ", 0.755, 0.748, 0.5, 2, 1, 1, 0},
      {"Ba", 0.2, 0.3, 0.4, 3, 0, 0, 0},
  };
  LOAD_ATOMS(2, 2, 1, half, atoms);
  MAIN.CONFIG_NAME = MAKE_TEXT<80>("sample");
  SET_UP_SITES();
  SUM_SITE_POSITIONS();
  for (std::int32_t s = 1; s <= MAIN.NSITES; ++s) SITE_AVERAGES(s);
  WRITE_CARTESIAN_TABLE();
  const std::vector<std::string> records = TABLE_RECORDS();
  ASSERT_EQ(records.size(), atoms.size());
  double sum[4][3] = {};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& r = records[i];
    const std::int32_t s = std::stoi(r.substr(0, 3));
    EXPECT_EQ(s, atoms[i].ref);
    const double avg[3] = {MAIN.XAVERAGE(s), MAIN.YAVERAGE(s), MAIN.ZAVERAGE(s)};
    for (int k = 1; k <= 3; ++k) {
      const double x = std::stod(r.substr(3 + 11 * (k - 1), 11));
      const double d = std::stod(r.substr(36 + 10 * (k - 1), 10));
      const double average = CARTESIAN_COMPONENT(MOD_COMMONS.VECTORS, k, avg[0], avg[1], avg[2]);
      EXPECT_NEAR(d, x - average, 1.5e-5) << "atom " << i + 1 << ", component " << k;
      sum[s][k - 1] += d;
    }
    EXPECT_EQ(r.substr(66), "  " + std::to_string(atoms[i].cx) + "  " + std::to_string(atoms[i].cy) + "  0");
  }
  for (int s = 1; s <= 2; ++s)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[s][k], 0.0, 4 * 5e-6) << "site " << s << ", component " << k + 1;
  EXPECT_EQ(records.back().substr(36, 30), "   0.00000   0.00000   0.00000");
  // The first atom crossed the supercell's edges: it folds to just below its cell origin.
  EXPECT_LT(std::stod(records[0].substr(3, 11)), 0.0);
}

}  // namespace
