// Displacement tensor of a site (population covariance of its atoms' Cartesian
// positions), principal values and axes over LAPACK SSYEV with their order and
// signs, and the eigensystem check. Report and CIF lines live with their writers.
#include "averaging/displacement_tensor.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "averaging/folding.h"
#include "averaging/main_state.h"
#include "config/mod_commons.h"
#include "config/text/run_end.h"
#include "config/text/text_output.h"

extern "C" void ssyev_(const char* jobz, const char* uplo, const int* n, float* a, const int* lda, float* w,
                       float* work, const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);

// Messages in the numerical library's own form, after an empty line.
constexpr LAYOUT LIBRARY_MESSAGE{"(\" *** \", A8, \" ERROR\", 1X, I0, \" from \", A, \".  \", A)"};
constexpr LAYOUT EMPTY_LINE{"(A)"};

void WRITE_LIBRARY_MESSAGE(std::string_view severity, std::int32_t code, std::string_view routine,
                           std::string_view text) {
  WRITE_RECORD(CONSOLE(), EMPTY_LINE, {""});
  WRITE_RECORD(CONSOLE(), LIBRARY_MESSAGE, {severity, code, routine, text});
}

void STOP_NOT_CONVERGED(int info) {
  char digits[12];
  const int len = FORMAT_I0(digits, info);
  std::string text = "the algorithm failed to converge for ";
  text.append(digits, static_cast<std::size_t>(len));
  text.append(" eigenvalues.");
  WRITE_LIBRARY_MESSAGE("TERMINAL", 1, "EVCSF", text);
  END_RUN(EXIT_STOP);
}

// ---------------------------------------------------------------- the tensor

// Every site's mean and tensor sums in two passes over the atoms, in atom
// order: the positions added up and divided by the site's number of atoms,
// then each atom's deviations from its site's mean multiplied out and added.
// Each site's sums see the same values in the same order as a scan for that
// site alone would, and the passes cost the same however many sites.
void SUM_SITE_TENSORS() {
  SUM_SITE_POSITIONS();
  const std::int64_t natoms = MOD_COMMONS.NATOMS > 0 ? MOD_COMMONS.NATOMS : 0;
  const std::int64_t nsites = MAIN.SITE_SUM.SIZE();
  SITE_SUMS* sums = MAIN.SITE_SUM.DATA();
  const std::int32_t* ref = MOD_COMMONS.REFERENCE_NUMBER.DATA();
  const double* x2 = MAIN.X2.DATA();
  const double* y2 = MAIN.Y2.DATA();
  const double* z2 = MAIN.Z2.DATA();
  for (std::int64_t s = 0; s < nsites; ++s) {
    const double count = static_cast<double>(sums[s].atoms);
    sums[s].x = sums[s].x / count;  // 0 / 0, a NaN, for a site that no atom carries
    sums[s].y = sums[s].y / count;
    sums[s].z = sums[s].z / count;
  }
  // Running sums stay single precision, rounded once per atom; each product
  // and each addition is double.
  for (std::int64_t j = 0; j < natoms; ++j) {
    const std::int32_t s = ref[j];
    if (s < 1 || s > nsites) continue;
    SITE_SUMS& t = sums[s - 1];
    const double x = x2[j] - t.x;
    const double y = y2[j] - t.y;
    const double z = z2[j] - t.z;
    t.u[0] = static_cast<float>(static_cast<double>(t.u[0]) + x * x);
    t.u[1] = static_cast<float>(static_cast<double>(t.u[1]) + y * y);
    t.u[2] = static_cast<float>(static_cast<double>(t.u[2]) + z * z);
    t.u[3] = static_cast<float>(static_cast<double>(t.u[3]) + x * y);
    t.u[4] = static_cast<float>(static_cast<double>(t.u[4]) + y * z);
    t.u[5] = static_cast<float>(static_cast<double>(t.u[5]) + z * x);
  }
}

void SITE_TENSOR(std::int32_t s) {
  const bool summed = s >= 1 && s <= MAIN.SITE_SUM.SIZE();
  SITE_SUMS t = summed ? MAIN.SITE_SUM(s) : SITE_SUMS{};
  if (!summed) t.x = t.y = t.z = std::numeric_limits<double>::quiet_NaN();  // no atoms: 0 / 0
  MAIN.NSITE_ATOMS = t.atoms;
  MAIN.XMEAN = t.x;
  MAIN.YMEAN = t.y;
  MAIN.ZMEAN = t.z;
  // Population covariance: the divisor is the number of atoms, in single precision.
  const float fn = static_cast<float>(t.atoms);
  MAT3<float>& U = MAIN.UIJ;
  U(1, 1) = t.u[0] / fn;
  U(2, 2) = t.u[1] / fn;
  U(3, 3) = t.u[2] / fn;
  U(1, 2) = t.u[3] / fn;
  U(1, 3) = t.u[5] / fn;
  U(2, 3) = t.u[4] / fn;
  U(2, 1) = U(1, 2);
  U(3, 1) = U(1, 3);
  U(3, 2) = U(2, 3);
}

// ------------------------------------------------- principal values and axes

namespace {

bool ALL_FINITE(const MAT3<float>& A) {
  for (float a : A.v)
    if (!std::isfinite(a)) return false;
  return true;
}

// Place p (0-based) comes before place q when its absolute value is larger;
// equal absolute values keep the places' order when |w1| > |w3|, and are
// reversed when |w3| >= |w1|.
bool COMES_BEFORE(const float* a, int p, int q, bool keep_ties) {
  if (a[p] != a[q]) return a[p] > a[q];
  return keep_ties ? p < q : p > q;
}

}  // namespace

void ORDER_PRINCIPAL_PAIRS(const float W[3], const MAT3<float>& Z, FIXED1<float, 3>& EVAL,
                           MAT3<float>& EVEC) {
  const float a[3] = {std::fabs(W[0]), std::fabs(W[1]), std::fabs(W[2])};
  const bool keep_ties = a[0] > a[2];
  int order[3] = {0, 1, 2};
  for (int i = 1; i < 3; ++i)
    for (int j = i; j > 0 && COMES_BEFORE(a, order[j], order[j - 1], keep_ties); --j) {
      const int t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  for (int i = 1; i <= 3; ++i) {
    const int p = order[i - 1] + 1;
    EVAL(i) = W[p - 1];
    for (int k = 1; k <= 3; ++k) EVEC(k, i) = Z(k, p);
  }
}

void TURN_AXES(MAT3<float>& EVEC) {
  for (int i = 1; i <= 3; ++i) {
    int top = 1;
    for (int k = 2; k <= 3; ++k)
      if (std::fabs(EVEC(k, i)) > std::fabs(EVEC(top, i))) top = k;
    if (EVEC(top, i) < 0.0f)
      for (int k = 1; k <= 3; ++k) EVEC(k, i) = 0.0f - EVEC(k, i);  // a zero comes out +0
  }
}

void EVCSF(const MAT3<float>& A, FIXED1<float, 3>& EVAL, MAT3<float>& EVEC) {
  // Reference SSYEV answers a NaN with a non-convergence: such a tensor (a
  // site without atoms, non-finite positions) gets NaN values and axes instead.
  if (!ALL_FINITE(A)) {
    for (int i = 1; i <= 3; ++i) EVAL(i) = NAN;
    for (float& e : EVEC.v) e = NAN;
    return;
  }
  const int n = 3, lda = 3, query = -1;
  int info = 0;
  MAT3<float> Z = A;  // SSYEV overwrites its matrix with the eigenvectors
  float W[3] = {0.0f, 0.0f, 0.0f};
  float size = 0.0f;
  ssyev_("V", "U", &n, Z.v, &lda, W, &size, &query, &info, 1, 1);
  const int lwork = static_cast<int>(size);
  std::vector<float> work(lwork > 1 ? lwork : 1);
  ssyev_("V", "U", &n, Z.v, &lda, W, work.data(), &lwork, &info, 1, 1);
  if (info > 0) STOP_NOT_CONVERGED(info);
  if (info < 0) ERROR_REPORT("the eigensolver SSYEV refused its arguments");
  ORDER_PRINCIPAL_PAIRS(W, Z, EVAL, EVEC);
  TURN_AXES(EVEC);
}

// ------------------------------------------------------- the eigensystem check

namespace {

constexpr float SINGLE_EPSILON = 1.1920929e-7f;  // 2^-23

float NORM1(float a, float b, float c) { return (std::fabs(a) + std::fabs(b)) + std::fabs(c); }

// The symmetric matrix read from its upper triangle, as the decomposition reads it.
float UPPER(const MAT3<float>& A, int i, int j) { return i <= j ? A(i, j) : A(j, i); }

// Largest column sum of absolute values.
float MATRIX_NORM1(const MAT3<float>& A) {
  float largest = 0.0f;
  for (int j = 1; j <= 3; ++j) {
    float sum = 0.0f;
    for (int i = 1; i <= 3; ++i) sum = sum + std::fabs(UPPER(A, i, j));
    if (sum > largest) largest = sum;
  }
  return largest;
}

// Component k of A v - e v.
float RESIDUAL(const MAT3<float>& A, int k, float e, const float v[3]) {
  return ((UPPER(A, k, 1) * v[0] + UPPER(A, k, 2) * v[1]) + UPPER(A, k, 3) * v[2]) - e * v[k - 1];
}

// The free-format real of the index without its blanks.
std::string INDEX_TEXT(float index) {
  char field[15];
  FORMAT_FREE_REAL(field, index);
  std::string text;
  for (char c : field)
    if (c != ' ') text.push_back(c);
  return text;
}

}  // namespace

float EPISF(int N, const MAT3<float>& A, const FIXED1<float, 3>& EVAL, const MAT3<float>& EVEC) {
  if (!ALL_FINITE(A)) return NAN;  // no warning for a tensor without finite entries
  const float anorm = MATRIX_NORM1(A);
  if (anorm == 0.0f) {
    WRITE_LIBRARY_MESSAGE("WARNING ", 3, "EPISF", "The argument matrix A is zero.");
    return 0.0f;
  }
  float index = 0.0f;
  for (int i = 1; i <= N; ++i) {
    const float v[3] = {EVEC(1, i), EVEC(2, i), EVEC(3, i)};
    const float vnorm = NORM1(v[0], v[1], v[2]);
    if (vnorm == 0.0f) {
      const char digit[2] = {static_cast<char>('0' + i), '\0'};
      std::string text = "Eigenvector number ";
      text.append(digit);
      text.append(" is zero.");
      WRITE_LIBRARY_MESSAGE("WARNING ", 2, "EPISF", text);
      return index;
    }
    const float rnorm = NORM1(RESIDUAL(A, 1, EVAL(i), v), RESIDUAL(A, 2, EVAL(i), v), RESIDUAL(A, 3, EVAL(i), v));
    const float pair = rnorm / anorm / vnorm / 10.0f / SINGLE_EPSILON / 3.0f;
    if (pair > index) index = pair;
  }
  if (index > 100.0f) {
    std::string text = "The performance index = ";
    text.append(INDEX_TEXT(index));
    text.append(".  A value greater than 100 is considered poor.");
    WRITE_LIBRARY_MESSAGE("WARNING ", 1, "EPISF", text);
  }
  return index;
}

void PRINCIPAL_AXES() {
  EVCSF(MAIN.UIJ, MAIN.EVAL, MAIN.EVEC);
  EPISF(3, MAIN.UIJ, MAIN.EVAL, MAIN.EVEC);
}
