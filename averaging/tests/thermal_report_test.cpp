// Thermal-ellipsoid report: file name and heading, the first-pass site lines,
// both halves of a site's 17-line block, overflow and NaN fields, and the order
// of lines over two sites. The site passes are not run: their results are set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "averaging/main_state.h"
#include "averaging/reports.h"
#include "averaging/tests/run_fixtures.h"
#include "config/mod_commons.h"

namespace {

// REPORT reads Thermal_ellipsoids_sample.txt, while OPEN_THERMAL_REPORT builds the name from
// CONFIG_NAME_TRIMMED(), so these tests depend on the SAMPLE_RUN fixture leaving a configuration
// name that trims to "sample".
class ThermalReport : public SAMPLE_RUN {
 protected:
  // The arrays get n entries and the cases write only entry n, so a site number of 100000
  // allocates 100000 entries just to reach the last index.
  void SET_SITES(int n) {
    MAIN.NSITES = n;
    MAIN.XAVERAGE.ALLOCATE(n);
    MAIN.YAVERAGE.ALLOCATE(n);
    MAIN.ZAVERAGE.ALLOCATE(n);
  }
  // The tensor and eigensystem of a site with one atom at (x, y, z).
  static void SET_SINGLE_ATOM_SITE(double x, double y, double z) {
    MAIN.XMEAN = x;
    MAIN.YMEAN = y;
    MAIN.ZMEAN = z;
    MAIN.UIJ = MAT3<float>{};
    MAIN.EVAL = FIXED1<float, 3>{};
    MAIN.EVEC = MAT3<float>{};
    // The ones lie on the anti-diagonal, so the columns are (0,0,1), (0,1,0) and (1,0,0);
    // WRITE_THERMAL_BLOCK_SECOND prints column i as line i, which gives the three eigenvector
    // lines expected for a single-atom site.
    MAIN.EVEC(3, 1) = 1.0f;
    MAIN.EVEC(2, 2) = 1.0f;
    MAIN.EVEC(1, 3) = 1.0f;
  }
  static std::vector<std::string> REPORT() { return FILE_LINES("Thermal_ellipsoids_sample.txt"); }
};

// The source text has no leading blank; the free-format line adds one, as it does for the bare " "
// separator lines.
const std::string HEADING = " atom reference_number  X_aver(frac)   Y_aver(frac)   Z_aver(frac)";

TEST_F(ThermalReport, WithoutSitesHoldsTheHeadingOnly) {
  OPEN_THERMAL_REPORT();
  CLOSE_THERMAL_REPORT();
  EXPECT_EQ(REPORT(), std::vector<std::string>{HEADING});
}

TEST_F(ThermalReport, FirstPassLineShowsTheAverageAsComputed) {
  struct CASE {
    std::int32_t s;
    double x, y, z;
    std::string line;
  };
  // The layout (5X, I5, 7X, 3F15.7) is 5 + 5 + 7 + 45 = 62 columns. A six-digit site number
  // overflows I5 into five asterisks. 1/256 = 0.00390625 and 3/256 = 0.01171875 are exact ties at
  // seven decimals, and they show as 0.0039062 and 0.0117188. NaN is right-justified in its 15
  // columns.
  const std::vector<CASE> cases = {
      {1, 0.25, 0.5, 1.02, L("·········1·············0.2500000······0.5000000······1.0200000")},
      {100, 0.5, 0.5, 0.5, L("·······100·············0.5000000······0.5000000······0.5000000")},
      {99999, -0.015625, 0.0, NaN, L("·····99999············-0.0156250······0.0000000············NaN")},
      {100000, 1.0 / 256, 3.0 / 256, -1.02, L("·····*****·············0.0039062······0.0117188·····-1.0200000")},
  };
  // Each case reopens the report, so asserting two lines also checks that the file starts anew.
  for (const CASE& c : cases) {
    SET_SITES(c.s);
    MAIN.XAVERAGE(c.s) = c.x;
    MAIN.YAVERAGE(c.s) = c.y;
    MAIN.ZAVERAGE(c.s) = c.z;
    OPEN_THERMAL_REPORT();
    WRITE_THERMAL_SITE_LINE(c.s);
    CLOSE_THERMAL_REPORT();
    const auto lines = REPORT();
    ASSERT_EQ(lines.size(), 2u) << "site " << c.s;
    EXPECT_EQ(lines[1], c.line) << "site " << c.s;
    EXPECT_EQ(lines[1].size(), 62u);
  }
}

TEST_F(ThermalReport, BlockOfASingleAtomSite) {
  SET_SITES(1);
  SET_SINGLE_ATOM_SITE(1.5, 2.25, -0.125);
  OPEN_THERMAL_REPORT();
  WRITE_THERMAL_BLOCK_FIRST(1);
  WRITE_THERMAL_BLOCK_SECOND();
  CLOSE_THERMAL_REPORT();
  const std::string zero_row = L("··0.0000000E+00··0.0000000E+00··0.0000000E+00");
  const std::vector<std::string> expected = {
      HEADING,
      " ",
      " Atom reference number= 1",
      "      X         Y        Z          Average Cartesian coordinates (A) ",
      L("···1.50000···2.25000··-0.12500"),
      " ",
      "                  Uij (A^2)",
      zero_row,
      zero_row,
      zero_row,
      " ",
      "        Uij ellipsoid eigenvalues (A^2)",
      L("····0.000000····0.000000····0.000000"),
      " ",
      "        Uij ellipsoid eigenvectors (A^2)",
      L("····0.000000····0.000000····1.000000"),
      L("····0.000000····1.000000····0.000000"),
      L("····1.000000····0.000000····0.000000"),
  };
  // The block is 17 lines after the heading: one blank, the number, the column heading and the
  // means, a blank and the Uij heading with three rows, a blank, the eigenvalue heading and
  // values, a blank, and the eigenvector heading with three rows.
  EXPECT_EQ(REPORT(), expected);
}

// The site number gets two columns; the block's numbers overflow into asterisks.
TEST_F(ThermalReport, BlockFieldsOverflowAndFreeFormatRows) {
  struct CASE {
    std::int32_t s;
    std::string number_line;
  };
  const std::vector<CASE> cases = {
      {1, " Atom reference number= 1"}, {12, " Atom reference number=12"}, {100, " Atom reference number=**"}};
  for (const CASE& c : cases) {
    SET_SITES(c.s);
    // F10.5 needs 11 columns for 10000.00000, so the field fills with asterisks; the same happens
    // to -999.999996, which rounds to -1000.00000.
    MAIN.XMEAN = 10000.0;       // 10000.00000: 11 columns
    MAIN.YMEAN = -999.999996;   // rounds to -1000.00000
    MAIN.ZMEAN = -999.99999;    // just fits
    // These magnitudes exercise the free format's choice of form: 0.0123 and -0.0025 print in E
    // form (the latter as its float value, -2.4999999E-03), 0.5 and 12.5 print as fixed decimals,
    // and 1234567 prints with a trailing point.
    const float rows[3][3] = {{0.0123f, -0.0025f, 0.0f}, {-0.0025f, 0.5f, 12.5f}, {0.0f, 12.5f, 1234567.0f}};
    for (int r = 1; r <= 3; ++r)
      for (int k = 1; k <= 3; ++k) MAIN.UIJ(r, k) = rows[r - 1][k - 1];
    // F12.6 would need 13 columns for 100000.000000, hence 12 asterisks; 1.0e-7 rounds to
    // 0.000000.
    MAIN.EVAL(1) = 100000.0f;
    MAIN.EVAL(2) = -0.25f;
    MAIN.EVAL(3) = 1.0e-7f;
    MAIN.EVEC = MAT3<float>{};
    MAIN.EVEC(1, 1) = -0.6f;
    MAIN.EVEC(2, 1) = 0.8f;
    MAIN.EVEC(3, 2) = -1.0f;
    MAIN.EVEC(1, 3) = 0.8f;
    MAIN.EVEC(2, 3) = 0.6f;
    OPEN_THERMAL_REPORT();
    WRITE_THERMAL_BLOCK_FIRST(c.s);
    WRITE_THERMAL_BLOCK_SECOND();
    CLOSE_THERMAL_REPORT();
    const auto lines = REPORT();
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[2], c.number_line);
    EXPECT_EQ(lines[4], L("********************-999.99999"));
    EXPECT_EQ(lines[7], L("··1.2300000E-02·-2.4999999E-03··0.0000000E+00"));
    EXPECT_EQ(lines[8], L("·-2.4999999E-03··0.5000000·······12.50000····"));
    EXPECT_EQ(lines[9], L("··0.0000000E+00···12.50000·······1234567.····"));
    EXPECT_EQ(lines[12], L("************···-0.250000····0.000000"));
    EXPECT_EQ(lines[15], L("···-0.600000····0.800000····0.000000"));
    EXPECT_EQ(lines[16], L("····0.000000····0.000000···-1.000000"));
    EXPECT_EQ(lines[17], L("····0.800000····0.600000····0.000000"));
  }
}

// Heading, one line per site, then one 17-line block per site, in site order.
TEST_F(ThermalReport, TwoSitesInRunOrder) {
  SET_SITES(2);
  MAIN.XAVERAGE(1) = 0.1;
  MAIN.XAVERAGE(2) = 0.2;
  MAIN.YAVERAGE(1) = MAIN.YAVERAGE(2) = MAIN.ZAVERAGE(1) = MAIN.ZAVERAGE(2) = 0.0;
  OPEN_THERMAL_REPORT();
  for (int s = 1; s <= 2; ++s) WRITE_THERMAL_SITE_LINE(s);
  for (int s = 1; s <= 2; ++s) {
    // Each block reads the single MAIN mean, tensor and eigensystem rather than per-site arrays,
    // so one site's values must be set just before its block is written.
    SET_SINGLE_ATOM_SITE(s, 0, 0);
    WRITE_THERMAL_BLOCK_FIRST(s);
    WRITE_THERMAL_BLOCK_SECOND();
  }
  CLOSE_THERMAL_REPORT();
  const auto lines = REPORT();
  // One heading line, two site lines, then two 17-line blocks; site 1's block starts at index 3
  // and site 2's at index 20.
  ASSERT_EQ(lines.size(), 1u + 2u + 2u * 17u);
  // Column 17 is where the first F15.7 field starts, after 5X, I5 and 7X.
  EXPECT_EQ(lines[1].substr(17, 15), L("······0.1000000"));
  EXPECT_EQ(lines[2].substr(17, 15), L("······0.2000000"));
  EXPECT_EQ(lines[3], " ");
  EXPECT_EQ(lines[4], " Atom reference number= 1");
  EXPECT_EQ(lines[6], L("···1.00000···0.00000···0.00000"));
  EXPECT_EQ(lines[20], " ");
  EXPECT_EQ(lines[21], " Atom reference number= 2");
  EXPECT_EQ(lines[23], L("···2.00000···0.00000···0.00000"));
  EXPECT_EQ(lines.back(), L("····1.000000····0.000000····0.000000"));
}

}  // namespace
