// The Fw.d field's fixed-point shortcut, |v| * 10^d rounded to a whole number
// by one double addition, and the floating-point assumptions it rests on. Ties
// and long fields go to text_output.cpp; two fields at once to record_sse2_pairs.inl.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace record_fields {

// Floating-point assumptions of the shortcuts here, of the pair path and of
// FIXED_POINT_LONG in text_output.cpp: doubles are IEEE 754 binary64; every
// operation rounds to nearest, ties to even (the default mode, which nothing
// in this program changes); no expression is evaluated in a wider format
// (FLT_EVAL_METHOD 0: SSE2 doubles on x86-64, never the x87 stack); and no
// product and sum are fused into one rounding (the build passes -ffp-contract=off).
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53);
static_assert(std::numeric_limits<double>::round_style == std::round_to_nearest);
static_assert(FLT_EVAL_METHOD == 0, "the shortcuts round each double operation once");

// The powers of ten that a double holds exactly, the one table of them for
// writing and reading numbers: 10^k = 2^k 5^k is exact while 5^k fits the 53
// bits of the mantissa, which 5^22 does and 5^23 does not.
inline constexpr int MOST_EXACT_POWER = 22;
inline constexpr double POW10_REAL[MOST_EXACT_POWER + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
consteval std::uint64_t POW5(int k) { return k == 0 ? 1 : 5 * POW5(k - 1); }
static_assert(POW5(MOST_EXACT_POWER) < std::uint64_t{1} << std::numeric_limits<double>::digits &&
              POW5(MOST_EXACT_POWER + 1) > std::uint64_t{1} << std::numeric_limits<double>::digits);
// Each entry is its power: against the 64-bit integers while they hold it,
// then as ten times the entry before (a product that is exact when 10^k is).
consteval bool POW10_REAL_EXACT() {
  for (int k = 0; k <= MOST_EXACT_POWER; ++k) {
    const bool exact = k < static_cast<int>(POW10_INT.size())
                           ? static_cast<std::uint64_t>(POW10_REAL[k]) == POW10_INT[k]
                           : POW10_REAL[k] == POW10_REAL[k - 1] * 10;
    if (!exact) return false;
  }
  return true;
}
static_assert(POW10_REAL_EXACT());

// The shortcut takes up to 15 decimals: 10^d is an exact double and every
// n + 1/2 below 10^d is one too.
inline constexpr int SHORTCUT_DECIMALS = 15;
// n + 1/2 needs one bit below the units: 2 * 10^15 within the 53 bits.
static_assert(2 * POW10_INT[SHORTCUT_DECIMALS] <= std::uint64_t{1} << std::numeric_limits<double>::digits);

// y + 2^52, for 0 <= y < 2^51, lies where the doubles are whole numbers (their
// spacing is 1 from 2^52 to 2^53): the sum is y rounded to a whole number,
// half to even, held in the low bits of its mantissa.
inline constexpr double WHOLE_NUMBER_SHIFT = static_cast<double>(std::uint64_t{1} << 52);

// The shortcut takes fields whose scaled values stay below 10^15 (k + d <= 15).
inline constexpr int SHORTCUT_DIGITS = 15;
static_assert(POW10_INT[SHORTCUT_DIGITS] < std::uint64_t{1} << 51, "scaled values stay where the shift rounds them");

// Fw.d into w blanks for the common field: a whole part of at most four digits
// that fits whatever the sign, and no rounding tie. False, with nothing
// written, for every other value.
// N = round(|v| * 10^d) from one correctly rounded product y, rounded to a
// whole number by the shift. Rounding is monotone and every n + 1/2 below 2^52
// is a double, so y lies on the same side of each half as the exact product,
// or on the half itself: only then may the product be a tie, and the exact
// path decides. Elsewhere N is the exact rounding, half to even.
[[gnu::always_inline]] inline bool FIXED_POINT_SHORTCUT(char* out, int w, int d, double v) {
  const int sure = w - 2 - d;  // columns for the whole part whatever the sign
  const int k = sure < 4 ? sure : 4;
  if (k < 1 || k + d > SHORTCUT_DIGITS) return false;
  const double y = std::fabs(v) * POW10_REAL[d];
  if (!(y < POW10_REAL[k + d])) return false;  // also what is not finite
  const double shifted = y + WHOLE_NUMBER_SHIFT;
  const double rounded = shifted - WHOLE_NUMBER_SHIFT;  // exact
  if (!(std::fabs(y - rounded) < 0.5)) return false;  // y - rounded is exact
  const std::uint64_t N = std::bit_cast<std::uint64_t>(shifted) - std::bit_cast<std::uint64_t>(WHOLE_NUMBER_SHIFT);
  if (N >= POW10_INT[k + d]) return false;  // rounding carried into a further whole digit
  const std::uint64_t whole = N / POW10_INT[d];
  const std::uint64_t n = N - whole * POW10_INT[d];
  const bool neg = std::signbit(v) & (N != 0);  // no minus on a value that rounds to zero
  char* p = out + w;
  if (d <= 9) p = FIXED_DIGITS_BEFORE(p, static_cast<std::uint32_t>(n), d);
  else p = FIXED_DIGITS_BEFORE(p, n, d);
  *--p = '.';
  PUT_SIGN_COLUMN(SHORT_DIGITS_BEFORE(p, static_cast<std::uint32_t>(whole), k), neg);
  return true;
}

// Fw.d into w blanks: the shortcut, else the whole field out of line.
[[gnu::always_inline]] inline void PUT_FWD(char* out, int w, int d, double v) {
  if (!FIXED_POINT_SHORTCUT(out, w, d, v)) FORMAT_FWD(out, w, d, v);
}

}  // namespace record_fields
