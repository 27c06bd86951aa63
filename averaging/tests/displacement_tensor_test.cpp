// Displacement tensors and principal axes: the tensor with its single-precision
// running sums, the order and sign rules, the decomposition over SSYEV, the
// eigensystem check with its warnings, and the stop of a failed decomposition.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "averaging/cartesian_table.h"
#include "averaging/displacement_tensor.h"
#include "averaging/folding.h"
#include "averaging/tests/site_fixture.h"
#include "config/text/run_end.h"

namespace {

using DisplacementTensor = SITE_TEST;

// One atom of the second pass's input: the site it belongs to and its position;
// SUM_CARTESIAN_ATOMS copies each into the 1-based arrays.
struct SITE_ATOM {
  std::int32_t ref;
  double x, y, z;  // Cartesian position, angstrom
};

// The second site pass's input, Cartesian positions in X2, Y2, Z2 and sites up
// to the largest reference number, and the pass's sums over all atoms.
void SUM_CARTESIAN_ATOMS(const std::vector<SITE_ATOM>& atoms) {
  // NATOMS is set before the arrays are allocated with the same count, so the sums see exactly
  // these atoms.
  const std::int32_t n = static_cast<std::int32_t>(atoms.size());
  MOD_COMMONS.NATOMS = n;
  MOD_COMMONS.REFERENCE_NUMBER.ALLOCATE(n);
  ARRAY1<double>* sets[3] = {&MAIN.X2, &MAIN.Y2, &MAIN.Z2};
  for (ARRAY1<double>* a : sets) a->ALLOCATE(n);
  // NSITES grows to the largest reference number, so unused numbers below it still count as sites;
  // for example, references 1 and 3 give NSITES 3 with site 2 empty.
  MAIN.NSITES = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    MOD_COMMONS.REFERENCE_NUMBER(i) = atoms[i - 1].ref;
    MAIN.X2(i) = atoms[i - 1].x;
    MAIN.Y2(i) = atoms[i - 1].y;
    MAIN.Z2(i) = atoms[i - 1].z;
    MAIN.NSITES = std::max(MAIN.NSITES, atoms[i - 1].ref);
  }
  // The tensor sums run once, after every array is filled; each later SITE_TENSOR call only reads
  // them.
  SUM_SITE_TENSORS();
}

// Where value j (0-based) of a Cartesian-table record stands, by the writer's
// own layout: its first column (0-based) and its width.
struct COLUMNS {
  std::size_t first, width;
};
// Maps value j to its field k, then to that field's start column and width; the static_assert
// makes every column fixed, so the table below is computed at compile time.
constexpr COLUMNS VALUE_COLUMNS(int j) {
  static_assert(record_fields::FIXED_FIELDS_ONLY(CARTESIAN_RECORD), "every column known before the values");
  const int k = record_fields::FIELD_OF_VALUE(CARTESIAN_RECORD, j);
  return {static_cast<std::size_t>(record_fields::COLUMN(CARTESIAN_RECORD, k)),
          static_cast<std::size_t>(CARTESIAN_RECORD.fields[k].w)};
}

// dX, dY, dZ: the values after the reference number and X, Y, Z.
constexpr COLUMNS DISPLACEMENT_COLUMNS[3] = {VALUE_COLUMNS(4), VALUE_COLUMNS(5), VALUE_COLUMNS(6)};

std::uint32_t BITS(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Six entries in the order U11, U22, U33, U12, U23, U13.
std::array<float, 6> UPPER_ENTRIES(const MAT3<float>& U) {
  // The same order as TENSOR_CASE::entries, SYMMETRIC's arguments and the pair table of the
  // rounding test.
  return {U(1, 1), U(2, 2), U(3, 3), U(1, 2), U(2, 3), U(1, 3)};
}

// One tensor case: the atoms, the site to read, and the count, mean and entries expected for it.
struct TENSOR_CASE {
  const char* what;
  std::vector<SITE_ATOM> atoms;
  std::int32_t site, count;
  std::array<double, 3> mean;
  std::array<float, 6> entries;  // U11, U22, U33, U12, U23, U13
};

TEST_F(DisplacementTensor, TensorOfASite) {
  // Traced: atoms at x = 0 and 1 have mean 0.5 and deviations ±0.5, so U11 = (0.25 + 0.25) / 2.
  // Atoms at (0,0,0) and (2,2,-2) have deviations ±(-1,-1,1), so U12 = 1, while U23 and U13 are
  // -1.
  const std::vector<TENSOR_CASE> cases = {
      {"a single atom gives an exactly zero tensor", {{1, 1.5, -2, 3}}, 1, 1, {1.5, -2, 3}, {0, 0, 0, 0, 0, 0}},
      {"two atoms one angstrom apart", {{1, 0, 0, 0}, {1, 1, 0, 0}}, 1, 2, {0.5, 0, 0}, {0.25f, 0, 0, 0, 0, 0}},
      {"three atoms: the divisor is 3, not 2", {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}}, 1, 3, {1, 0, 0},
       {2.0f / 3.0f, 0, 0, 0, 0, 0}},
      {"atoms of other sites are passed over",
       {{2, 9, 9, 9}, {1, 0, 0, 0}, {3, -7, 5, 1}, {2, 8, 1, 2}, {1, 1, 0, 0}},
       1, 2, {0.5, 0, 0}, {0.25f, 0, 0, 0, 0, 0}},
      {"off-diagonal entries with their signs",
       {{1, 0, 0, 0}, {1, 2, 2, -2}},
       1, 2, {1, 1, -1}, {1, 1, 1, 1, -1, -1}},
  };
  for (const TENSOR_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // All state is global, so each case starts from a reset before loading its atoms.
    RESET_MOD_COMMONS();
    RESET_MAIN_STATE();
    SUM_CARTESIAN_ATOMS(c.atoms);
    SITE_TENSOR(c.site);
    EXPECT_EQ(MAIN.NSITE_ATOMS, c.count);
    // Exact equality: the means of these small inputs are exactly representable.
    EXPECT_EQ(MAIN.XMEAN, c.mean[0]);
    EXPECT_EQ(MAIN.YMEAN, c.mean[1]);
    EXPECT_EQ(MAIN.ZMEAN, c.mean[2]);
    const std::array<float, 6> got = UPPER_ENTRIES(MAIN.UIJ);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(got[e], c.entries[e]) << "entry " << e;
    // The lower triangle must mirror the upper one bit for bit.
    EXPECT_EQ(MAIN.UIJ(2, 1), MAIN.UIJ(1, 2));
    EXPECT_EQ(MAIN.UIJ(3, 1), MAIN.UIJ(1, 3));
    EXPECT_EQ(MAIN.UIJ(3, 2), MAIN.UIJ(2, 3));
  }
}

// Running sums rounded to single precision once per atom, products and sums in
// double: neither a double running sum nor single-precision products give these.
TEST_F(DisplacementTensor, RunningSumsAreRoundedToSinglePrecisionPerAtom) {
  const std::vector<SITE_ATOM> atoms = {{1, 3.09, 3.27, 0.06}, {1, 0.07, 3.89, 2.01}, {1, 0.18, 1.7, 1.28},
                                        {1, 2.06, 2.82, 2.4}, {1, 2.56, 3.65, 1.73}};
  // The float bit patterns of the six entries, in UPPER_ENTRIES order; BITS makes any last-bit
  // difference fail.
  const std::array<std::uint32_t, 6> expected = {1069900312u, 1058602468u, 1059464144u,
                                                 1049786913u, 1032534833u, 3200950946u};
  SUM_CARTESIAN_ATOMS(atoms);
  SITE_TENSOR(1);
  const std::array<float, 6> got = UPPER_ENTRIES(MAIN.UIJ);
  // The forms that the rule excludes, for the same deviations.
  double dev[3][5];
  // Deviations from the means the code itself produced, so only the summing form differs between
  // the checks below.
  for (int k = 0; k < 5; ++k) {
    dev[0][k] = atoms[k].x - MAIN.XMEAN;
    dev[1][k] = atoms[k].y - MAIN.YMEAN;
    dev[2][k] = atoms[k].z - MAIN.ZMEAN;
  }
  const double* d[3] = {dev[0], dev[1], dev[2]};
  // The last pair gives U13 as z times x; the product is the same as x times z.
  const int pair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {2, 0}};
  for (int e = 0; e < 6; ++e) {
    double sum = 0;
    float single = 0;
    for (int k = 0; k < 5; ++k) {
      // Both ways accumulate in atom order: one in double, one with single-precision products and
      // sums.
      sum = sum + d[pair[e][0]][k] * d[pair[e][1]][k];
      single = single + static_cast<float>(d[pair[e][0]][k]) * static_cast<float>(d[pair[e][1]][k]);
    }
    EXPECT_EQ(BITS(got[e]), expected[e]) << "entry " << e << " = " << got[e];
    // Each of the three rejected forms must differ from the result for every entry, so these atoms
    // tell the required rounding apart from all of them.
    EXPECT_NE(got[e], static_cast<float>(sum) / 5.0f) << "entry " << e;
    EXPECT_NE(got[e], static_cast<float>(sum / 5.0)) << "entry " << e;
    EXPECT_NE(got[e], single / 5.0f) << "entry " << e;
  }
}

// References 1 and 3 make NSITES 3 and leave site 2 without atoms; 0 / 0 then makes every mean and
// entry NaN.
TEST_F(DisplacementTensor, SiteWithoutAtomsIsNaN) {
  SUM_CARTESIAN_ATOMS({{1, 1, 2, 3}, {3, 4, 5, 6}});
  SITE_TENSOR(2);
  EXPECT_EQ(MAIN.NSITE_ATOMS, 0);
  EXPECT_TRUE(std::isnan(MAIN.XMEAN) && std::isnan(MAIN.YMEAN) && std::isnan(MAIN.ZMEAN));
  for (float u : MAIN.UIJ.v) EXPECT_TRUE(std::isnan(u));
  // No decomposition and no warning for it; the run goes on.
  PRINCIPAL_AXES();
  // Unlike a zero tensor, a NaN tensor leaves NaN values and axes and prints nothing.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isnan(MAIN.EVAL(i)));
  for (float e : MAIN.EVEC.v) EXPECT_TRUE(std::isnan(e));
  EXPECT_EQ(CONSOLE_TEXT(), "");
}

// Every row of the order rule: w ascending as SSYEV returns them.
struct ORDER_CASE {
  // One row of the order table: eigenvalues as given, and which input position lands in each
  // output slot.
  const char* what;
  std::array<float, 3> w;
  std::array<int, 3> order;  // positions of w in the result
};

// Traced: w = (-3, 1, 2) has magnitudes 3, 1, 2, so the slots take positions 1, 3, 2. The tie rows
// fix which equal magnitude comes first, case by case.
TEST_F(DisplacementTensor, OrderByDecreasingAbsoluteValue) {
  const std::vector<ORDER_CASE> cases = {
      {"a1 > a2 > a3", {-3, -2, 1}, {1, 2, 3}},
      {"a1 > a3 > a2", {-3, 1, 2}, {1, 3, 2}},
      {"a3 > a1 > a2", {-2, 1, 3}, {3, 1, 2}},
      {"a3 > a2 > a1", {1, 2, 3}, {3, 2, 1}},
      {"a1 = a2 > a3", {-2, -2, 1}, {1, 2, 3}},
      {"a1 = a2 > a3 = 0", {-2, -2, 0}, {1, 2, 3}},
      {"a1 > a2 = a3", {-3, -1, 1}, {1, 2, 3}},
      {"a1 = a3 > a2", {-2, 1, 2}, {3, 1, 2}},
      {"a3 > a1 = a2", {-2, 2, 3}, {3, 2, 1}},
      {"a2 = a3 > a1", {1, 2, 2}, {3, 2, 1}},
      {"a1 = a2 = a3, all zero", {0, 0, 0}, {3, 2, 1}},
      {"a1 = a2 = a3, signs mixed", {-1, -1, 1}, {3, 2, 1}},
      {"a1 = a2 = a3, one negative", {-1, 1, 1}, {3, 2, 1}},
  };
  // Column p holds 10p+1, 10p+2, 10p+3 (column 2 is 21, 22, 23), so a column that ends up in the
  // wrong slot shows.
  MAT3<float> Z;  // distinct columns, so each vector can be followed
  for (int p = 1; p <= 3; ++p)
    for (int k = 1; k <= 3; ++k) Z(k, p) = static_cast<float>(10 * p + k);
  for (const ORDER_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    FIXED1<float, 3> eval;
    MAT3<float> evec;
    ORDER_PRINCIPAL_PAIRS(c.w.data(), Z, eval, evec);
    for (int i = 1; i <= 3; ++i) {
      const int p = c.order[i - 1];
      EXPECT_EQ(eval(i), c.w[p - 1]) << "value " << i;
      // Each axis must travel with its eigenvalue, not stay in its slot.
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(evec(k, i), Z(k, p)) << "axis " << i << " moved with its value";
    }
  }
}

struct SIGN_CASE {
  const char* what;
  std::array<float, 3> axis, turned;
};

// The rule: find the first component of largest magnitude; if it is negative, negate the axis. The
// rows show that a turned axis gets +0 for its zeros, while an unturned one keeps a -0.
TEST_F(DisplacementTensor, AxesTurnedByTheirFirstLargestComponent) {
  const std::vector<SIGN_CASE> cases = {
      {"negative largest component; zeros come out positive", {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
      {"negative zeros come out positive too", {-0.0f, -1.0f, -0.0f}, {0.0f, 1.0f, 0.0f}},
      {"largest component positive: unchanged", {-0.6f, 0.8f, 0.0f}, {-0.6f, 0.8f, 0.0f}},
      {"of two equally large components the first decides", {-0.6f, 0.6f, 0.5291503f}, {0.6f, -0.6f, -0.5291503f}},
      {"the first of two is positive: unchanged", {0.6f, -0.6f, 0.5291503f}, {0.6f, -0.6f, 0.5291503f}},
      {"largest last", {0.1f, 0.2f, -0.97f}, {-0.1f, -0.2f, 0.97f}},
      {"unchanged keeps a negative zero as returned", {-0.0f, 0.0f, 1.0f}, {-0.0f, 0.0f, 1.0f}},
  };
  for (const SIGN_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    MAT3<float> evec;
    // Every column gets the same axis, so TURN_AXES must treat all three columns alike.
    for (int i = 1; i <= 3; ++i)
      for (int k = 1; k <= 3; ++k) evec(k, i) = c.axis[k - 1];
    TURN_AXES(evec);
    // Compared by bits, so the sign of each zero is checked.
    for (int i = 1; i <= 3; ++i)
      for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(BITS(evec(k, i)), BITS(c.turned[k - 1])) << "column " << i << ", component " << k << ": " << evec(k, i);
  }
}

// Builds a symmetric matrix from U11, U22, U33, U12, U23, U13, writing both triangles.
MAT3<float> SYMMETRIC(float a11, float a22, float a33, float a12, float a23, float a13) {
  MAT3<float> m;
  m(1, 1) = a11;
  m(2, 2) = a22;
  m(3, 3) = a33;
  m(1, 2) = m(2, 1) = a12;
  m(2, 3) = m(3, 2) = a23;
  m(1, 3) = m(3, 1) = a13;
  return m;
}

// Decompositions with known results.
struct EIGEN_CASE {
  const char* what;
  MAT3<float> tensor;
  std::array<float, 3> values;
  std::array<std::array<float, 3>, 3> axes;
  // Eigenvectors of repeated values are not unique; for example, in "two atoms along x", axes 2
  // and 3 share the value 0, so only axis 1 is checked.
  int known_axes;  // axes of equal values beyond these are LAPACK's choice
};

TEST_F(DisplacementTensor, PrincipalValuesAndAxesOfKnownTensors) {
  // Traced: diag(2, -2, 3) comes out of SSYEV as -2, 2, 3 on e2, e1, e3; the order row "a3 > a1 =
  // a2" takes 3, 2, 1, giving 3, 2, -2 on e3, e1, e2. The rotated case has axes (1, ±1, 0)/√2,
  // each with a positive first component.
  const std::vector<EIGEN_CASE> cases = {
      {"zero tensor: reverse order of the unit vectors", SYMMETRIC(0, 0, 0, 0, 0, 0), {0, 0, 0},
       {{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}}, 3},
      {"two atoms along x", SYMMETRIC(0.25f, 0, 0, 0, 0, 0), {0.25f, 0, 0}, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, 1},
      {"values -3, 1, 2 come out -3, 2, 1", SYMMETRIC(-3, 1, 2, 0, 0, 0), {-3, 2, 1},
       {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}}, 3},
      {"values -2, 2, 3 come out 3, 2, -2", SYMMETRIC(2, -2, 3, 0, 0, 0), {3, 2, -2},
       {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}, 3},
      {"a rotated tensor: values 3, 2, -1 about axes in the xy plane", SYMMETRIC(2.5f, 2.5f, -1, 0.5f, 0, 0),
       {3, 2, -1}, {{{0.70710678f, 0.70710678f, 0}, {0.70710678f, -0.70710678f, 0}, {0, 0, 1}}}, 3},
  };
  for (const EIGEN_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    FIXED1<float, 3> eval;
    MAT3<float> evec;
    EVCSF(c.tensor, eval, evec);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_NEAR(eval(i), c.values[i - 1], 1e-6f) << "value " << i;
      if (i > c.known_axes) continue;
      for (int k = 1; k <= 3; ++k) EXPECT_NEAR(evec(k, i), c.axes[i - 1][k - 1], 1e-6f) << "axis " << i;
    }
  }
}

// General tensors: the properties every decomposition must have.
TEST_F(DisplacementTensor, DecompositionProperties) {
  const std::vector<std::pair<const char*, MAT3<float>>> cases = {
      {"an ordinary thermal ellipsoid", SYMMETRIC(0.021f, 0.015f, 0.0098f, 0.0051f, 0.0023f, -0.0032f)},
      {"a flat ellipsoid", SYMMETRIC(0.04f, 0.04f, 0.0001f, 0.0399f, 0.0f, 0.0f)},
      {"an indefinite tensor", SYMMETRIC(0.01f, -0.02f, 0.005f, 0.03f, -0.01f, 0.02f)},
      {"nearly equal values", SYMMETRIC(0.01f, 0.0100001f, 0.01f, 1e-8f, 0, 0)},
  };
  for (const auto& [what, tensor] : cases) {
    SCOPED_TRACE(what);
    // A copy taken before the call, so the memcmp below proves that EVCSF leaves its input
    // untouched.
    const MAT3<float> before = tensor;
    FIXED1<float, 3> eval;
    MAT3<float> evec;
    EVCSF(tensor, eval, evec);
    EXPECT_EQ(std::memcmp(before.v, tensor.v, sizeof before.v), 0);
    float scale = 0;
    // The largest absolute entry sets the scale, so the trace and residual tolerances follow the
    // tensor's size.
    for (float a : tensor.v) scale = std::fmax(scale, std::fabs(a));
    // The eigenvalues must sum to the trace.
    EXPECT_NEAR(eval(1) + eval(2) + eval(3), tensor(1, 1) + tensor(2, 2) + tensor(3, 3), 1e-6f * scale);
    EXPECT_GE(std::fabs(eval(1)), std::fabs(eval(2)));
    EXPECT_GE(std::fabs(eval(2)), std::fabs(eval(3)));
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        float dot = 0;
        // The axes must be orthonormal: dot products of 1 on the diagonal and 0 elsewhere.
        for (int k = 1; k <= 3; ++k) dot += evec(k, i) * evec(k, j);
        EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-6f) << "axes " << i << " and " << j;
      }
      for (int k = 1; k <= 3; ++k) {
        float av = 0;
        // Checks each row k of A v against lambda v.
        for (int j = 1; j <= 3; ++j) av += tensor(k, j) * evec(j, i);
        EXPECT_NEAR(av, eval(i) * evec(k, i), 1e-6f * scale) << "A v = lambda v, axis " << i;
      }
      // The strict > keeps the first of equally large components, matching TURN_AXES's rule.
      int top = 1;
      for (int k = 2; k <= 3; ++k)
        if (std::fabs(evec(k, i)) > std::fabs(evec(top, i))) top = k;
      EXPECT_GT(evec(top, i), 0.0f) << "axis " << i;
    }
    // A sound decomposition must score below the poor threshold of 100 and print no warning.
    EXPECT_LT(EPISF(3, tensor, eval, evec), 100.0f);
    EXPECT_EQ(CONSOLE_TEXT(), "") << "a sound eigensystem draws no warning";
  }
}

// Any NaN or infinite entry skips the decomposition: values, axes and the EPISF index all come out
// NaN, silently.
TEST_F(DisplacementTensor, NonFiniteTensorsAreNotDecomposed) {
  const std::vector<std::pair<const char*, MAT3<float>>> cases = {
      {"one NaN entry", SYMMETRIC(0.01f, 0.02f, NAN, 0, 0, 0)},
      {"an infinite entry", SYMMETRIC(0.01f, 0.02f, 0.03f, INFINITY, 0, 0)},
      {"all NaN", SYMMETRIC(NAN, NAN, NAN, NAN, NAN, NAN)},
  };
  for (const auto& [what, tensor] : cases) {
    SCOPED_TRACE(what);
    FIXED1<float, 3> eval;
    MAT3<float> evec;
    EVCSF(tensor, eval, evec);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isnan(eval(i)));
    for (float e : evec.v) EXPECT_TRUE(std::isnan(e));
    EXPECT_TRUE(std::isnan(EPISF(3, tensor, eval, evec)));
    EXPECT_EQ(CONSOLE_TEXT(), "");
  }
}

// The check's warnings, each an empty line and one record.
struct CHECK_CASE {
  // A hand-made eigensystem, the exact index that EPISF must return, and the console text it must
  // write.
  const char* what;
  MAT3<float> tensor;
  std::array<float, 3> values;
  std::array<std::array<float, 3>, 3> axes;
  float index;
  std::string console;
};

TEST_F(DisplacementTensor, EigensystemCheckWarnings) {
  const std::array<std::array<float, 3>, 3> unit = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Of diag(1, 2, 3) with unit axes, an eigenvalue i + k ulps (exact) leaves the
  // residual k ulps of i exactly; with the matrix norm 3 a pair's index is
  // ulps / 2^-23 / 90: 9000 ulps of 1, or 4500 of 2 (an ulp there is 2^-22), give 100.
  constexpr float ULP1 = 0x1p-23f, ULP2 = 0x1p-22f;
  // The poor-index warning is built from this prefix, the index and poor_end.
  const std::string poor = "\n *** WARNING  ERROR 1 from EPISF.  The performance index = ";
  const std::string poor_end = ".  A value greater than 100 is considered poor.\n";
  // Traced with the formula above: value 4 in place of 3 leaves a residual of 1, and 1 × 2^23 / 90
  // = 93206.76. For the tie cases, 8999 ulps give 99.98889 and 4501 ulps of 2 give 100.0222, and
  // the larger index is the one reported. An index of exactly 100 draws no warning, so the test is
  // strictly greater than 100.
  const std::vector<CHECK_CASE> cases = {
      {"zero tensor", SYMMETRIC(0, 0, 0, 0, 0, 0), {0, 0, 0}, unit, 0.0f,
       "\n *** WARNING  ERROR 3 from EPISF.  The argument matrix A is zero.\n"},
      {"a zero eigenvector stops the check at the first one", SYMMETRIC(1, 2, 3, 0, 0, 0), {1, 2, 3},
       {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, 0.0f,
       "\n *** WARNING  ERROR 2 from EPISF.  Eigenvector number 2 is zero.\n"},
      {"a poor index in fixed form", SYMMETRIC(1, 2, 3, 0, 0, 0), {1, 2, 4}, unit, 93206.76f,
       "\n *** WARNING  ERROR 1 from EPISF.  The performance index = 93206.76.  A value greater than 100 is "
       "considered poor.\n"},
      {"a poor index in exponent form", SYMMETRIC(1, 2, 3, 0, 0, 0), {1, 2, 4000}, unit, 372547420.0f,
       "\n *** WARNING  ERROR 1 from EPISF.  The performance index = 3.7254742E+08.  A value greater than 100 is "
       "considered poor.\n"},
      {"an exact eigensystem", SYMMETRIC(1, 2, 3, 0, 0, 0), {1, 2, 3}, unit, 0.0f, ""},
      {"an index just below 100 is not poor", SYMMETRIC(1, 2, 3, 0, 0, 0), {1 + 8999 * ULP1, 2, 3}, unit, 99.98889f,
       ""},
      {"an index of exactly 100 is not poor", SYMMETRIC(1, 2, 3, 0, 0, 0), {1 + 9000 * ULP1, 2, 3}, unit, 100.0f, ""},
      {"an index just above 100 is poor", SYMMETRIC(1, 2, 3, 0, 0, 0), {1 + 9001 * ULP1, 2, 3}, unit, 100.01111f,
       poor + "100.0111" + poor_end},
      {"the largest pair decides: the first just below 100, the second just above",
       SYMMETRIC(1, 2, 3, 0, 0, 0), {1 + 8999 * ULP1, 2 + 4501 * ULP2, 3}, unit, 100.022224f,
       poor + "100.0222" + poor_end},
      {"the largest pair decides: the first just above 100, the last just below",
       SYMMETRIC(1, 2, 3, 0, 0, 0), {1 + 9001 * ULP1, 2, 3 - 4499 * ULP2}, unit, 100.01111f,
       poor + "100.0111" + poor_end},
  };
  for (const CHECK_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Warnings from earlier cases would otherwise remain in the console text.
    CONSOLE().memory.clear();
    FIXED1<float, 3> eval;
    MAT3<float> evec;
    for (int i = 1; i <= 3; ++i) {
      eval(i) = c.values[i - 1];
      for (int k = 1; k <= 3; ++k) evec(k, i) = c.axes[i - 1][k - 1];
    }
    // Exact float equality: the expected indices are the exact float results.
    EXPECT_EQ(EPISF(3, c.tensor, eval, evec), c.index);
    EXPECT_EQ(CONSOLE_TEXT(), c.console);
  }
}

// A non-converging SSYEV must print a terminal error that names the count, then throw RUN_END with
// EXIT_STOP.
TEST_F(DisplacementTensor, DecompositionThatFailsEndsTheRun) {
  const std::vector<std::pair<int, std::string>> cases = {
      {2, "\n *** TERMINAL ERROR 1 from EVCSF.  the algorithm failed to converge for 2 eigenvalues.\n"},
      {13, "\n *** TERMINAL ERROR 1 from EVCSF.  the algorithm failed to converge for 13 eigenvalues.\n"},
  };
  for (const auto& [info, console] : cases) {
    CONSOLE().memory.clear();
    // -1 stays only if nothing is thrown, which then fails the status check.
    int status = -1;
    try {
      STOP_NOT_CONVERGED(info);
    } catch (const RUN_END& end) {
      status = end.status;
    }
    EXPECT_EQ(status, EXIT_STOP);
    EXPECT_EQ(CONSOLE_TEXT(), console);
  }
}

// One atom gives an exact zero tensor, so zero values, the reversed unit axes and EPISF's
// zero-matrix warning, unlike the silent NaN of an empty site.
TEST_F(DisplacementTensor, SingleAtomSiteThroughThePass) {
  SUM_CARTESIAN_ATOMS({{1, 0.3, 0.2, 0.1}, {2, 1, 1, 1}, {2, 2, 1, 1}});
  SITE_TENSOR(1);
  PRINCIPAL_AXES();
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(MAIN.EVAL(i), 0.0f);
  const float axes[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(MAIN.EVEC(k, i), axes[i - 1][k - 1]) << "axis " << i;
  EXPECT_EQ(CONSOLE_TEXT(), "\n *** WARNING  ERROR 3 from EPISF.  The argument matrix A is zero.\n");
  // The site 1 warning is cleared so that site 2 must print nothing; its atoms at x = 1 and 2 give
  // 0.25.
  CONSOLE().memory.clear();
  SITE_TENSOR(2);
  PRINCIPAL_AXES();
  EXPECT_EQ(MAIN.EVAL(1), 0.25f);
  EXPECT_EQ(MAIN.EVEC(1, 1), 1.0f);
  EXPECT_EQ(CONSOLE_TEXT(), "");
}

// From folding to tensors on a folded supercell: the tensor's deviations are
// the table's displacements, and the mean is the Cartesian site average.
TEST_F(DisplacementTensor, SecondPassAgreesWithTheCartesianTable) {
  // Only the upper triangle is set; this is the matrix LOAD_ATOMS receives.
  MAT3<double> half;
  half(1, 1) = 6;
  half(1, 2) = 1.5;
  half(2, 2) = 5;
  half(3, 3) = 4;
  half(1, 3) = 0.5;
  // Site 1 and site 2 each have one atom in each of the four cells of the 2×2×1 supercell.
  const std::vector<FIXTURE_ATOM> atoms = {
      {"Zr", 0.991, 0.004, 0.3, 1, 0, 0, 0},  {"Zr", 0.507, 0.996, 0.29, 1, 1, 0, 0},
      {"Zr", 0.003, 0.502, 0.31, 1, 0, 1, 0}, {"Zr", 0.495, 0.497, 0.3, 1, 1, 1, 0},
      {"O ", 0.25, 0.26, 0.2, 2, 0, 0, 0},    {"O ", 0.76, 0.245, 0.21, 2, 1, 0, 0},
      {"O ", 0.24, 0.755, 0.19, 2, 0, 1, 0},  {"O ", 0.75, 0.75, 0.2, 2, 1, 1, 0},
  };
  LOAD_ATOMS(2, 2, 1, half, atoms);
  MAIN.CONFIG_NAME = MAKE_TEXT<80>("sample");
  // The first pass in order: sites and folding, position sums, per-site averages, then the
  // Cartesian table.
  SET_UP_SITES();
  SUM_SITE_POSITIONS();
  for (std::int32_t s = 1; s <= MAIN.NSITES; ++s) SITE_AVERAGES(s);
  WRITE_CARTESIAN_TABLE();
  const std::vector<std::string> lines = FILE_LINES("Cart_coord_sample.txt");
  // Six header lines, then one record per atom in atom order; lines[6 + i] below relies on this.
  ASSERT_EQ(lines.size(), 6 + atoms.size());
  // The second pass runs on the state that the first pass and the table writer left.
  SUM_SITE_TENSORS();
  for (std::int32_t s = 1; s <= 2; ++s) {
    SCOPED_TRACE("site " + std::to_string(s));
    SITE_TENSOR(s);
    ASSERT_EQ(MAIN.NSITE_ATOMS, 4);
    const double mean[3] = {MAIN.XMEAN, MAIN.YMEAN, MAIN.ZMEAN};
    // The tensor's mean must be the Cartesian form of the first pass's site average, to 1e-12.
    for (int k = 1; k <= 3; ++k)
      EXPECT_NEAR(mean[k - 1],
                  CARTESIAN_COMPONENT(MOD_COMMONS.VECTORS, k, MAIN.XAVERAGE(s), MAIN.YAVERAGE(s), MAIN.ZAVERAGE(s)),
                  1e-12);
    // The tensor is the covariance of the table's displacements (5 decimals).
    double u[3][3] = {};
    // Builds the covariance as the sum of d·dᵀ / 4, four atoms per site, from the displacements
    // the table printed.
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      if (atoms[i].ref != s) continue;
      const std::string& r = lines[6 + i];
      double d[3];
      for (int k = 0; k < 3; ++k)
        d[k] = std::stod(r.substr(DISPLACEMENT_COLUMNS[k].first, DISPLACEMENT_COLUMNS[k].width));
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) u[k][l] += d[k] * d[l] / 4;
    }
    for (int k = 1; k <= 3; ++k)
      for (int l = 1; l <= 3; ++l) EXPECT_NEAR(MAIN.UIJ(k, l), u[k - 1][l - 1], 2e-5) << k << l;
    PRINCIPAL_AXES();
    EXPECT_NEAR(MAIN.EVAL(1) + MAIN.EVAL(2) + MAIN.EVAL(3), MAIN.UIJ(1, 1) + MAIN.UIJ(2, 2) + MAIN.UIJ(3, 3), 1e-7);
    EXPECT_GT(MAIN.UIJ(1, 1), 0.0f);
  }
  // Run lines printed by SET_UP_SITES: atoms 1 to 4 for site 1 and 5 to 8 for site 2, with no
  // EPISF warning from either tensor.
  EXPECT_EQ(CONSOLE_TEXT(), "           1           4\n           5           8\n");
}

}  // namespace
