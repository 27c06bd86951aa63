// Cell geometry: vectors, volume and metric from a cell line (to the last bit)
// and from lattice vectors, the six cell parameters, and EX_DISTANCE. The
// reader's flags and files are exercised in read_rmc6f_test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "config/cell_geometry.h"
#include "config/mod_commons.h"

namespace {

CELL_VALUES CELL(double a, double b, double c, double alpha, double beta, double gamma) {
  CELL_VALUES v;
  v(1) = a, v(2) = b, v(3) = c, v(4) = alpha, v(5) = beta, v(6) = gamma;
  return v;
}

void FROM_CELL_LINE(const CELL_VALUES& cell) {
  RESET_MOD_COMMONS();
  BUILD_CELL_GEOMETRY(false, cell);
  STORE_CELL_PARAMETERS(true, cell);
}

// Full-length vectors, column after column.
void FROM_VECTORS(const std::vector<double>& full) {
  RESET_MOD_COMMONS();
  for (int n = 0; n < 9; ++n) MOD_COMMONS.VECTORS.v[n] = full[n];
  BUILD_CELL_GEOMETRY(true, CELL_VALUES{});
  STORE_CELL_PARAMETERS(false, CELL_VALUES{});
}

// Bit for bit: the order of the floating-point operations shows in the last
// digits (values from an independent evaluation of the same expressions).
TEST(CellGeometry, CellLineGivesExactVolumeVectorsAndMetric) {
  struct CASE {
    CELL_VALUES cell;
    double volume;
    double half[9];  // VECTORS column after column
    double metric[9];
  };
  const std::vector<CASE> cases = {
      {CELL(4, 4, 6, 90, 90, 120),
       0x1.4c8dc2e423980p+6,
       {0x1.bb67ae8584cabp+0, -0x1.ffffffffffffcp-1, 0x1.1a62633145c07p-53, 0, 0x1p+1, 0x1.1a62633145c07p-53, 0, 0,
        0x1.8p+1},
       {0x1.fffffffffffffp+1, -0x1.ffffffffffffcp+0, 0x1.a79394c9e8a0ap-52, -0x1.ffffffffffffcp+0, 0x1p+2,
        0x1.a79394c9e8a0ap-52, 0x1.a79394c9e8a0ap-52, 0x1.a79394c9e8a0ap-52, 0x1.2p+3}},
      {CELL(9.01, 11.85, 11.21, 76, 112, 114),
       0x1.f80cd0d0f7967p+9,
       {0x1.f48f3034de4e8p+1, -0x1.77b9aac93a403p+0, -0x1.b006bb137b182p+0, 0, 0x1.6fefa6d4fc110p+2,
        0x1.6ef277317cc51p+0, 0, 0, 0x1.66b851eb851ecp+2},
       {0x1.44b86c226809bp+4, -0x1.5b69cd631f505p+3, -0x1.2eb03c59a6154p+3, -0x1.5b69cd631f505p+3,
        0x1.18d851eb851ebp+5, 0x1.0117a3309793bp+3, -0x1.2eb03c59a6154p+3, 0x1.0117a3309793bp+3,
        0x1.f6a809d495184p+4}},
      {CELL(11.34, 3.24, 10.23, 102, 93, 68),
       0x1.54bf22463f630p+8,
       {0x1.5052ac4ca5a11p+2, 0x1.0ddfecfdefdcap+1, -0x1.2fdde34038c2cp-2, 0, 0x1.95a849986a95ep+0,
        -0x1.58e68a291e6c1p-2, 0, 0, 0x1.475c28f5c28f6p+2},
       {0x1.0130f27bb2feep+5, 0x1.b86fc8ec821c4p+1, -0x1.8491d1a315620p+0, 0x1.b86fc8ec821c4p+1,
        0x1.4fec56d5cfaaep+1, -0x1.b90aa4834cfb8p+0, -0x1.8491d1a315620p+0, -0x1.b90aa4834cfb8p+0,
        0x1.a29c91d14e3bdp+4}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.cell(6));
    FROM_CELL_LINE(c.cell);
    EXPECT_EQ(MOD_COMMONS.VOLUME, c.volume);
    for (int n = 0; n < 9; ++n) {
      EXPECT_EQ(MOD_COMMONS.VECTORS.v[n], c.half[n]) << "VECTORS entry " << n;
      EXPECT_EQ(MOD_COMMONS.METRIC.v[n], c.metric[n]) << "METRIC entry " << n;
    }
    // The cell parameters are the cell line as read, in degrees.
    EXPECT_EQ(MOD_COMMONS.CELL_A, c.cell(1));
    EXPECT_EQ(MOD_COMMONS.CELL_B, c.cell(2));
    EXPECT_EQ(MOD_COMMONS.CELL_C, c.cell(3));
    EXPECT_EQ(MOD_COMMONS.CELL_ALPHA, c.cell(4));
    EXPECT_EQ(MOD_COMMONS.CELL_BETA, c.cell(5));
    EXPECT_EQ(MOD_COMMONS.CELL_GAMMA, c.cell(6));
  }
}

TEST(CellGeometry, CubicCellLineLeavesOnlyRoundingResidues) {
  FROM_CELL_LINE(CELL(10, 10, 10, 90, 90, 90));
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  EXPECT_NEAR(R.VOLUME, 1000, 1e-12);
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(R.VECTORS(k, j), k == j ? 5.0 : 0.0, 1e-15) << k << "," << j;
      EXPECT_NEAR(R.METRIC(k, j), k == j ? 25.0 : 0.0, 1e-14) << k << "," << j;
    }
  EXPECT_EQ(R.CELL_ALPHA, 90);  // degrees, not radians
}

// The first vector must have length a and make the angle gamma with b, also
// where alpha is not 90 degrees and cos(beta) differs from cos(alpha) cos(gamma).
TEST(CellGeometry, TriclinicVectorsGiveBackTheCellLine) {
  const std::vector<CELL_VALUES> cells = {
      CELL(5.1, 6.3, 7.7, 81, 97, 112), CELL(3, 4, 5, 60, 70, 80),    CELL(9.5, 9.5, 9.5, 75, 75, 75),
      CELL(4, 4, 6, 90, 90, 120),       CELL(7.25, 3.5, 11, 100, 85, 95), CELL(6, 7, 8, 120, 100, 60),
  };
  for (const CELL_VALUES& cell : cells) {
    FROM_CELL_LINE(cell);
    const CELL_VALUES back = CELL_FROM_HALF_VECTORS(MOD_COMMONS.VECTORS);
    for (int n = 1; n <= 6; ++n) EXPECT_NEAR(back(n), cell(n), 1e-9) << "cell value " << n << " of " << cell(6);
    // Third vector along z, second in the y-z plane.
    EXPECT_EQ(MOD_COMMONS.VECTORS(1, 2), 0);
    EXPECT_EQ(MOD_COMMONS.VECTORS(1, 3), 0);
    EXPECT_EQ(MOD_COMMONS.VECTORS(2, 3), 0);
    EXPECT_EQ(MOD_COMMONS.VECTORS(3, 3), cell(3) * 0.5);
  }
}

TEST(CellGeometry, LatticeVectorsKeptHalvedWithSignedVolume) {
  struct CASE {
    std::vector<double> full;
    double volume;
  };
  const std::vector<CASE> cases = {
      {{10, 0, 0, 0, 10, 0, 0, 0, 10}, 1000},
      {{0, 10, 0, 10, 0, 0, 0, 0, 10}, -1000},  // left-handed
  };
  for (const CASE& c : cases) {
    FROM_VECTORS(c.full);
    const CONFIGURATION_RECORD& R = MOD_COMMONS;
    EXPECT_EQ(R.VOLUME, c.volume);
    for (int n = 0; n < 9; ++n) EXPECT_EQ(R.VECTORS.v[n], c.full[n] * 0.5);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(R.METRIC(i, j), i == j ? 25.0 : 0.0);
    EXPECT_EQ(R.CELL_A, 10);
    EXPECT_EQ(R.CELL_B, 10);
    EXPECT_EQ(R.CELL_C, 10);
    EXPECT_EQ(R.CELL_ALPHA, 90);
    EXPECT_EQ(R.CELL_BETA, 90);
    EXPECT_EQ(R.CELL_GAMMA, 90);
  }
}

// Determinant and derived parameters of general vectors, bit for bit.
TEST(CellGeometry, LatticeVectorsGiveExactVolumeAndParameters) {
  FROM_VECTORS({6.794, 4.667, -2.247, -0.831, 1.469, -2.285, 3.979, 3.573, -0.528});
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  EXPECT_EQ(R.VOLUME, 0x1.98634d51a8a55p+4);
  EXPECT_EQ(R.CELL_A, 0x1.1162e2c1ebbb9p+3);
  EXPECT_EQ(R.CELL_B, 0x1.6b9d0a80bedd2p+1);
  EXPECT_EQ(R.CELL_C, 0x1.57ec138a1f227p+2);
  EXPECT_EQ(R.CELL_ALPHA, 0x1.3863014dc7a14p+6);
  EXPECT_EQ(R.CELL_BETA, 0x1.8241dc2a8d18bp+3);
  EXPECT_EQ(R.CELL_GAMMA, 0x1.2b6221475b12cp+6);
}

TEST(CellGeometry, ParametersDerivedFromObliqueVectors) {
  // a = (2, 0, 0), b = (1, sqrt 3, 0): 60 degrees; c = (0, 0, 5).
  FROM_VECTORS({2, 0, 0, 1, std::sqrt(3.0), 0, 0, 0, 5});
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  EXPECT_DOUBLE_EQ(R.CELL_A, 2);
  EXPECT_DOUBLE_EQ(R.CELL_B, 2);
  EXPECT_DOUBLE_EQ(R.CELL_C, 5);
  EXPECT_DOUBLE_EQ(R.CELL_ALPHA, 90);
  EXPECT_DOUBLE_EQ(R.CELL_BETA, 90);
  EXPECT_NEAR(R.CELL_GAMMA, 60, 1e-12);
  EXPECT_NEAR(R.VOLUME, 10 * std::sqrt(3.0), 1e-12);
}

TEST(CellGeometry, ImpossibleAnglesGiveNotANumberWithoutStopping) {
  FROM_CELL_LINE(CELL(1, 1, 1, 10, 10, 170));  // gamma beyond alpha + beta
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  EXPECT_TRUE(std::isnan(R.VOLUME));
  EXPECT_TRUE(std::isnan(R.VECTORS(1, 1)));
  EXPECT_TRUE(std::isnan(R.METRIC(1, 1)));
  EXPECT_TRUE(std::isnan(R.METRIC(1, 2)));
  EXPECT_TRUE(std::isfinite(R.METRIC(2, 2)));  // the first vector does not enter
  EXPECT_TRUE(std::isfinite(R.METRIC(2, 3)));
  EXPECT_TRUE(std::isfinite(R.VECTORS(2, 1)));
}

// A cubic supercell of edge 10 (METRIC 25 on the diagonal); one atom.
void ONE_ATOM(double x1, double x0, double y, double z) {
  RESET_MOD_COMMONS();
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  for (int i = 1; i <= 3; ++i) R.METRIC(i, i) = 25;
  for (ARRAY1<double>* a : {&R.X0, &R.Y0, &R.Z0, &R.X1, &R.Y1, &R.Z1}) a->ALLOCATE(1);
  R.X1(1) = x1, R.X0(1) = x0;
  R.Y1(1) = R.Y0(1) = y;
  R.Z1(1) = R.Z0(1) = z;
}

TEST(CellGeometry, MinimumImageDistance) {
  struct CASE {
    double x1, x0, y, z, distance;
  };
  const std::vector<CASE> cases = {
      {0.9, -0.9, 0.3, -0.2, 1.0},   // 1.8 becomes -0.2
      {-0.9, 0.9, 0.3, -0.2, 1.0},   // -1.8 becomes 0.2
      {1.0, 0.0, 0.0, 0.0, 5.0},     // exactly 1: unchanged
      {-0.5, 0.5, 0.0, 0.0, 5.0},    // exactly -1: unchanged
      {0.25, 0.05, 0.7, 0.7, 1.0},   // no image needed
      {1.9, -1.9, 0.0, 0.0, 9.0},    // 3.8 corrected once only, to 1.8
  };
  for (const CASE& c : cases) {
    ONE_ATOM(c.x1, c.x0, c.y, c.z);
    EXPECT_NEAR(EX_DISTANCE(1), c.distance, 1e-12) << c.x1 << " " << c.x0;
  }
}

TEST(CellGeometry, MinimumImageUsesTheFullMetric) {
  // Hexagonal supercell 4, 4, 6, gamma 120: offset (0.5, 0.5, 0) is a + b over 4.
  FROM_CELL_LINE(CELL(4, 4, 6, 90, 90, 120));
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  for (ARRAY1<double>* a : {&R.X0, &R.Y0, &R.Z0, &R.X1, &R.Y1, &R.Z1}) a->ALLOCATE(1);
  R.X0(1) = R.Y0(1) = R.Z0(1) = 0;
  R.X1(1) = 0.5, R.Y1(1) = 0.5, R.Z1(1) = 0;
  EXPECT_NEAR(EX_DISTANCE(1), 1.0, 1e-12);  // |a + b| = 4, a quarter of it
}

TEST(CellGeometry, MinimumImageOutsideTheAtomsIsNotANumber) {
  RESET_MOD_COMMONS();
  EXPECT_TRUE(std::isnan(EX_DISTANCE(1)));  // no coordinate sets yet
  ONE_ATOM(0.1, 0.0, 0.0, 0.0);
  EXPECT_TRUE(std::isnan(EX_DISTANCE(0)));
  EXPECT_TRUE(std::isnan(EX_DISTANCE(2)));
  EXPECT_FALSE(std::isnan(EX_DISTANCE(1)));
}

}  // namespace
