// Displacement tensor of a site (population covariance of the Cartesian
// positions), its principal values and axes over LAPACK SSYEV, and the check of
// the eigensystem with its warnings on standard output.
#pragma once
#include <cstdint>
#include <string_view>

#include "config/fixed_text.h"

// The sums of the second site pass for every site (SITE_SUM: means and
// tensor sums), from X2, Y2, Z2 as Cartesian positions.
void SUM_SITE_TENSORS();

// NSITE_ATOMS, XMEAN, YMEAN, ZMEAN and UIJ of site s, from its sums.
void SITE_TENSOR(std::int32_t s);

// Eigenvalues by decreasing absolute value, unit eigenvectors as columns, each
// turned so that its first largest component is positive. UIJ is unchanged.
// A decomposition that does not converge ends the run.
void EVCSF(const MAT3<float>& A, FIXED1<float, 3>& EVAL, MAT3<float>& EVEC);

// Performance index of the eigensystem (its warnings go to standard output).
float EPISF(int N, const MAT3<float>& A, const FIXED1<float, 3>& EVAL, const MAT3<float>& EVEC);

// EVAL, EVEC of the current UIJ, then the check.
void PRINCIPAL_AXES();

// The pieces of EVCSF after the decomposition: W ascending with eigenvectors
// as the columns of Z, put in order of decreasing absolute value into EVAL,
// EVEC; then each column negated when its first largest component is negative.
void ORDER_PRINCIPAL_PAIRS(const float W[3], const MAT3<float>& Z, FIXED1<float, 3>& EVAL, MAT3<float>& EVEC);
void TURN_AXES(MAT3<float>& EVEC);

// An empty line and " *** SEVERITY ERROR code from ROUTINE.  text" on the console.
void WRITE_LIBRARY_MESSAGE(std::string_view severity, std::int32_t code, std::string_view routine,
                           std::string_view text);
// The terminal block of a decomposition that did not converge; ends the run (status 1).
[[noreturn]] void STOP_NOT_CONVERGED(int info);
