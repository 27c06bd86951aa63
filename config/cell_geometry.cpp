// Cell geometry: vectors from a cell line, determinant, halving, metric, the six
// cell parameters and the minimum-image distance. Every expression keeps its
// written order of operations: the last digits of the outputs depend on it.
#include "config/cell_geometry.h"

#include <cmath>
#include <limits>

#include "config/mod_commons.h"

namespace {

constexpr double HALF_PI = 1.5707963267948966;
constexpr double PI = 3.141592653589793;

// Triple product of the columns, the six terms in this order.
double DETERMINANT(const MAT3<double>& V) {
  return V(1, 1) * V(2, 2) * V(3, 3) + V(1, 2) * V(2, 3) * V(3, 1) + V(1, 3) * V(2, 1) * V(3, 2) -
         V(1, 1) * V(2, 3) * V(3, 2) - V(1, 2) * V(2, 1) * V(3, 3) - V(1, 3) * V(2, 2) * V(3, 1);
}

// c along z, b in the y-z plane at alpha from c, a with the component a cos(beta)
// along z and the length a at gamma from b. Nothing is tested: impossible
// angles give a NaN volume that travels on.
void VECTORS_FROM_CELL_LINE(const CELL_VALUES& CELL) {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  const double a = CELL(1), b = CELL(2), c = CELL(3);
  const double ALPHA_R = CELL(4) * HALF_PI / 90;
  const double BETA_R = CELL(5) * HALF_PI / 90;
  const double GAMMA_R = CELL(6) * HALF_PI / 90;
  const double S = 0.5 * (ALPHA_R + BETA_R + GAMMA_R);
  const double W = std::sqrt(std::sin(S) * std::sin(S - ALPHA_R) * std::sin(S - BETA_R) * std::sin(S - GAMMA_R));
  R.VOLUME = (a + a) * b * c * W;
  MAT3<double>& V = R.VECTORS;
  V(1, 1) = R.VOLUME / (b * c * std::sin(ALPHA_R));
  V(2, 1) = a * (std::cos(GAMMA_R) - std::cos(ALPHA_R) * std::cos(BETA_R)) / std::sin(ALPHA_R);
  V(3, 1) = a * std::cos(BETA_R);
  V(1, 2) = 0;
  V(2, 2) = b * std::sin(ALPHA_R);
  V(3, 2) = b * std::cos(ALPHA_R);
  V(1, 3) = 0;
  V(2, 3) = 0;
  V(3, 3) = c;
}

void HALVE_VECTORS() {
  for (double& v : MOD_COMMONS.VECTORS.v) v = v * 0.5;
}

// Column j outer, row i inner, components k summed in order.
void COMPUTE_METRIC() {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) {
      R.METRIC(i, j) = 0;
      for (int k = 1; k <= 3; ++k) R.METRIC(i, j) = R.METRIC(i, j) + R.VECTORS(k, i) * R.VECTORS(k, j);
    }
}

double COLUMN_DOT(const MAT3<double>& V, int i, int j) {
  return V(1, i) * V(1, j) + V(2, i) * V(2, j) + V(3, i) * V(3, j);
}

}  // namespace

void BUILD_CELL_GEOMETRY(bool VECTORS_SEEN, const CELL_VALUES& CELL_LINE) {
  if (VECTORS_SEEN)
    MOD_COMMONS.VOLUME = DETERMINANT(MOD_COMMONS.VECTORS);
  else
    VECTORS_FROM_CELL_LINE(CELL_LINE);
  HALVE_VECTORS();
  COMPUTE_METRIC();
}

CELL_VALUES CELL_FROM_HALF_VECTORS(const MAT3<double>& V) {
  const double L1 = std::sqrt(COLUMN_DOT(V, 1, 1));
  const double L2 = std::sqrt(COLUMN_DOT(V, 2, 2));
  const double L3 = std::sqrt(COLUMN_DOT(V, 3, 3));
  const double DEGREES = 180.0 / PI;
  CELL_VALUES CELL;
  CELL(1) = L1 + L1;
  CELL(2) = L2 + L2;
  CELL(3) = L3 + L3;
  CELL(4) = DEGREES * std::acos(COLUMN_DOT(V, 2, 3) / (L2 * L3));
  CELL(5) = DEGREES * std::acos(COLUMN_DOT(V, 1, 3) / (L1 * L3));
  CELL(6) = DEGREES * std::acos(COLUMN_DOT(V, 1, 2) / (L1 * L2));
  return CELL;
}

void STORE_CELL_PARAMETERS(bool CELL_SEEN, const CELL_VALUES& CELL_LINE) {
  const CELL_VALUES CELL = CELL_SEEN ? CELL_LINE : CELL_FROM_HALF_VECTORS(MOD_COMMONS.VECTORS);
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  R.CELL_A = CELL(1);
  R.CELL_B = CELL(2);
  R.CELL_C = CELL(3);
  R.CELL_ALPHA = CELL(4);
  R.CELL_BETA = CELL(5);
  R.CELL_GAMMA = CELL(6);
}

double EX_DISTANCE(std::int32_t ATOM_INDEX) {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  const std::int64_t i = ATOM_INDEX;
  FIXED1<double, 3> DELTA_X;
  if (R.X1.ALLOCATED()) {
    if (i < 1 || i > R.X1.SIZE() || i > R.Y1.SIZE() || i > R.Z1.SIZE() || i > R.X0.SIZE() || i > R.Y0.SIZE() ||
        i > R.Z0.SIZE())
      return std::numeric_limits<double>::quiet_NaN();
    DELTA_X(1) = MINIMUM_IMAGE(R.X1(i) - R.X0(i));
    DELTA_X(2) = MINIMUM_IMAGE(R.Y1(i) - R.Y0(i));
    DELTA_X(3) = MINIMUM_IMAGE(R.Z1(i) - R.Z0(i));
  } else {
    // A run makes no coordinate sets: X1..Z1 would be the columns of ATOMS and
    // X0..Z0 the cell origins of REFERENCE_CELL, by the same expressions.
    if (i < 1 || i > R.NATOMS || i > R.ATOMS.COLS() || R.ATOMS.ROWS() < 3 || i > R.REFERENCE_CELL.ROWS() ||
        R.REFERENCE_CELL.COLS() < 3)
      return std::numeric_limits<double>::quiet_NaN();
    for (int k = 1; k <= 3; ++k)
      DELTA_X(k) = MINIMUM_IMAGE(R.ATOMS(k, i) - CELL_ORIGIN(R.REFERENCE_CELL(i, k), R.SUPERCELL(k)));
  }
  double s = 0;
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) s = s + R.METRIC(a, b) * DELTA_X(a) * DELTA_X(b);
  return std::sqrt(s);
}
