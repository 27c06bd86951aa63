// Two neighbouring Fw.d fields at once in SSE2 registers, with the divisions by
// constants that give their digits. One field at a time, and the floating-point
// assumptions this path shares, are in record_fixed_point.inl.
#include <array>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace record_fields {

// Division by a constant (Granlund and Montgomery): with M = ceil(2^S / D),
// floor(n * M / 2^S) = floor(n / D) for every n with n * (M * D - 2^S) < 2^S,
// since the product then exceeds n / D by less than 1 / D.
constexpr std::uint64_t RECIPROCAL(std::uint64_t d, int s) { return ((std::uint64_t{1} << s) + d - 1) / d; }
constexpr bool DIVIDES_BELOW(std::uint64_t limit, std::uint64_t d, int s) {
  return (limit - 1) * (RECIPROCAL(d, s) * d - (std::uint64_t{1} << s)) < (std::uint64_t{1} << s);
}

// Two Fw.d fields side by side: the shortcut's rounding and tests on both
// values in the halves of one register, and the digits of both from 16-bit
// lanes (SSE2, baseline x86-64). A field it takes holds at most four whole
// digits and at most nine digits in all, so N = round(|v| * 10^d) has 32 bits
// (the low half of the shifted sum's mantissa): its digit of 10^8 apart, and
// the low eight from two groups of four.
inline constexpr int MOST_PAIR_DIGITS = 9;
static_assert(POW10_INT[MOST_PAIR_DIGITS] <= std::uint64_t{1} << 32);
constexpr int WHOLE_COLUMNS_OF(int w, int d) {
  const int sure = w - 2 - d;
  return sure < 4 ? sure : 4;
}
constexpr bool PAIR_TAKES(int w, int d) {
  const int k = WHOLE_COLUMNS_OF(w, d);
  return d >= 1 && k >= 1 && k + d <= MOST_PAIR_DIGITS && w <= 16;
}

// The groups from N by 32-bit by 32-bit products: q = N / 10^4 by
// M = ceil(2^45 / 10^4), exact below 3 * 10^10, and top = N / 10^8 by
// M = ceil(2^56 / 10^8), exact below 1.1 * 10^9; each M has 32 bits.
inline constexpr int TEN_THOUSANDS_SHIFT = 45, HUNDRED_MILLIONS_SHIFT = 56;
inline constexpr std::uint64_t TEN_THOUSANDS_RECIPROCAL = RECIPROCAL(POW10_INT[4], TEN_THOUSANDS_SHIFT);
inline constexpr std::uint64_t HUNDRED_MILLIONS_RECIPROCAL = RECIPROCAL(POW10_INT[8], HUNDRED_MILLIONS_SHIFT);
static_assert(TEN_THOUSANDS_RECIPROCAL == 0xD1B71759 && HUNDRED_MILLIONS_RECIPROCAL == 720575941);
static_assert(TEN_THOUSANDS_RECIPROCAL < std::uint64_t{1} << 32 &&
              HUNDRED_MILLIONS_RECIPROCAL < std::uint64_t{1} << 32);
static_assert(DIVIDES_BELOW(3 * POW10_INT[10], POW10_INT[4], TEN_THOUSANDS_SHIFT) &&
              DIVIDES_BELOW(11 * POW10_INT[8], POW10_INT[8], HUNDRED_MILLIONS_SHIFT));
static_assert(POW10_INT[MOST_PAIR_DIGITS] <= 11 * POW10_INT[8], "every N the pair path takes divides exactly");

// The lanes of FOUR_DIGITS_EACH: lane j divides by 10^(3 - j) with shift S.
struct FOUR_DIGIT_LANE {
  std::uint64_t divisor;
  int shift;
};
inline constexpr FOUR_DIGIT_LANE FOUR_DIGIT_LANES[4] = {{1000, 23}, {100, 19}, {10, 17}, {1, 15}};
// M = ceil(2^S / 10^(3 - j)) and the scale 2^(30 - S), as 16-bit lanes (2^15
// is -32768 there; the products are unsigned).
constexpr short FOUR_DIGIT_RECIPROCAL(int j) {
  return static_cast<short>(RECIPROCAL(FOUR_DIGIT_LANES[j].divisor, FOUR_DIGIT_LANES[j].shift));
}
constexpr short FOUR_DIGIT_SCALE(int j) { return static_cast<short>(1 << (30 - FOUR_DIGIT_LANES[j].shift)); }
// For x below 10^4: 4x and M fit 16 unsigned bits, so the first high half is
// floor(x * M / 2^14); the scale is a power of two from 1 to 2^15, so the
// second is floor(x * M / 2^S); and that is floor(x / 10^(3 - j)).
consteval bool FOUR_DIGIT_LANES_HOLD() {
  constexpr std::uint64_t X = POW10_INT[4];
  if (4 * (X - 1) >= 1 << 16) return false;
  for (const FOUR_DIGIT_LANE& l : FOUR_DIGIT_LANES)
    if (RECIPROCAL(l.divisor, l.shift) > 1 << 15 || l.shift < 15 || l.shift > 30 ||
        !DIVIDES_BELOW(X, l.divisor, l.shift))
      return false;
  return true;
}
static_assert(FOUR_DIGIT_LANES_HOLD());

#if defined(__SSE2__)
inline constexpr bool PAIRS_IN_REGISTERS = true;

using FIELD_BYTES = std::array<unsigned char, 16>;

// Bytes `in` over columns from .. to - 1 of 16, `out` elsewhere.
constexpr FIELD_BYTES COLUMN_BYTES(int from, int to, unsigned char in, unsigned char out) {
  FIELD_BYTES b{};
  for (int j = 0; j < 16; ++j) b[j] = j >= from && j < to ? in : out;
  return b;
}

// Blanks, the point, and '0' where a digit always stands (the digit is or-ed in).
constexpr FIELD_BYTES BLANKS_POINT_AND_UNITS(int units, int w) {
  FIELD_BYTES b = COLUMN_BYTES(units + 2, w, '0', ' ');
  b[units] = '0';
  b[units + 1] = '.';
  return b;
}

// Whole digit j (1 to k - 1) shows when N >= 10^(d + k - j); the compare is
// N > limit - 1. Lanes from k - 1 on always test true.
constexpr std::array<std::int32_t, 4> SHOWN_LIMITS(int k, int d) {
  std::array<std::int32_t, 4> t{};
  for (int j = 1; j <= 4; ++j) t[j - 1] = j < k ? static_cast<std::int32_t>(POW10_INT[d + k - j] - 1) : -1;
  return t;
}

// The columns of one field (0 to 15: the field, then blanks past w): where its
// digits go, what stands there whatever the value, and the tests for blanks.
template <int W, int D>
struct PAIR_FIELD {
  static constexpr int K = WHOLE_COLUMNS_OF(W, D);
  static constexpr int SIGN = W - K - D - 2;  // the column kept for a minus
  static constexpr int UNITS = SIGN + K;      // the last whole digit, always shown
  // The low eight digits of N, 10^e in byte 7 - e, move by this to their columns.
  static constexpr int SHIFT = UNITS + D - 7;
  using BYTES = FIELD_BYTES;
  // From SHIFT on: no low digit belongs below it, and there the second value's
  // field would take digits of the first.
  alignas(16) static constexpr BYTES WHOLE_COLUMNS = COLUMN_BYTES(SHIFT > 0 ? SHIFT : 0, UNITS + 1, 0xFF, 0);
  alignas(16) static constexpr BYTES DECIMAL_COLUMNS = COLUMN_BYTES(UNITS + 2, W, 0xFF, 0);
  alignas(16) static constexpr BYTES MAY_LEAD = COLUMN_BYTES(SIGN + 1, UNITS, 0xFF, 0);  // a leading 0 here is a blank
  alignas(16) static constexpr BYTES SHOWN_DIGIT = COLUMN_BYTES(SIGN + 1, UNITS, '0' - ' ', 0);
  alignas(16) static constexpr BYTES ALWAYS_SHOWN = COLUMN_BYTES(UNITS, 16, 0xFF, 0);
  alignas(16) static constexpr BYTES BLANKS_AND_POINT = BLANKS_POINT_AND_UNITS(UNITS, W);
  alignas(16) static constexpr std::array<std::int32_t, 4> SHOWN_FROM = SHOWN_LIMITS(K, D);
};

template <class A>
[[gnu::always_inline]] inline __m128i LOAD16(const A& a) {
  static_assert(sizeof(a) == 16);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
}

// Bytes moved S places up (S > 0) or down, zeros coming in.
template <int S>
[[gnu::always_inline]] inline __m128i SHIFT_BYTES(__m128i x) {
  if constexpr (S > 0) return _mm_slli_si128(x, S);
  else if constexpr (S < 0) return _mm_srli_si128(x, -S);
  else return x;
}

// Each half holds 4x four times (x below 10^4): the digits of x, first the
// highest, in its four 16-bit lanes. Lane j divides by 10^(3 - j) as
// floor(x * M / 2^S) in two unsigned high-half products, floor(4x * M / 2^16)
// and then that times 2^(30 - S) over 2^16: x / 10^3, x / 10^2, x / 10 and x
// (M = 2^15, S = 15). Each less ten times its left neighbour is a digit.
[[gnu::always_inline]] inline __m128i FOUR_DIGITS_EACH(__m128i x4) {
  constexpr short M0 = FOUR_DIGIT_RECIPROCAL(0), M1 = FOUR_DIGIT_RECIPROCAL(1), M2 = FOUR_DIGIT_RECIPROCAL(2),
                  M3 = FOUR_DIGIT_RECIPROCAL(3);
  constexpr short S0 = FOUR_DIGIT_SCALE(0), S1 = FOUR_DIGIT_SCALE(1), S2 = FOUR_DIGIT_SCALE(2),
                  S3 = FOUR_DIGIT_SCALE(3);
  const __m128i reciprocals = _mm_set_epi16(M3, M2, M1, M0, M3, M2, M1, M0);
  const __m128i scales = _mm_set_epi16(S3, S2, S1, S0, S3, S2, S1, S0);
  const __m128i quotients = _mm_mulhi_epu16(_mm_mulhi_epu16(x4, reciprocals), scales);
  return _mm_sub_epi16(quotients, _mm_slli_epi64(_mm_mullo_epi16(quotients, _mm_set1_epi16(10)), 16));
}

// What a field holds besides its low eight digits: blanks, point and '0's;
// '0' - ' ' on the leading whole digits that show (`shown`: their tests in
// bytes from SIGN + 1 on); the minus in the column before the first digit
// shown; the digit of 10^8 (`top`, a byte at SIGN + 1) when the field has one.
template <int W, int D>
[[gnu::always_inline]] inline __m128i FIELD_FRAME(__m128i shown, __m128i minus, __m128i top) {
  using F = PAIR_FIELD<W, D>;
  const __m128i lead = _mm_and_si128(shown, LOAD16(F::MAY_LEAD));
  const __m128i every = _mm_or_si128(lead, LOAD16(F::ALWAYS_SHOWN));
  const __m128i sign_column = _mm_andnot_si128(every, _mm_srli_si128(every, 1));
  __m128i frame = _mm_or_si128(LOAD16(F::BLANKS_AND_POINT), _mm_and_si128(shown, LOAD16(F::SHOWN_DIGIT)));
  frame = _mm_or_si128(frame, _mm_and_si128(sign_column, minus));
  if constexpr (F::K + D == 9) frame = _mm_or_si128(frame, top);
  return frame;
}

// The field's 16 bytes: the low eight digits of N (byte values, 10^e in byte
// 7 - e, moved by SHIFT + LANE) in its digit columns, over its frame.
template <int W, int D, int LANE>
[[gnu::always_inline]] inline void PUT_PAIR_FIELD(char* out, __m128i digits, __m128i frame) {
  using F = PAIR_FIELD<W, D>;
  const __m128i whole = _mm_and_si128(SHIFT_BYTES<F::SHIFT + LANE>(digits), LOAD16(F::WHOLE_COLUMNS));
  const __m128i decimals = _mm_and_si128(SHIFT_BYTES<F::SHIFT + LANE + 1>(digits), LOAD16(F::DECIMAL_COLUMNS));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_or_si128(whole, decimals), frame));
}

// Fw.d fields (W0, D0) at out0 and (W1, D1) at out1 > out0, both taken by
// PAIR_TAKES, with 16 bytes of room from each: both values as the scalar
// shortcut writes them, the 16 bytes of each field store ending in blanks.
// False, with nothing written, unless the shortcut takes both values.
template <int W0, int D0, int W1, int D1>
[[gnu::always_inline]] inline bool FIXED_POINT_PAIR(char* out0, char* out1, double v0, double v1) {
  static_assert(PAIR_TAKES(W0, D0) && PAIR_TAKES(W1, D1));
  using F0 = PAIR_FIELD<W0, D0>;
  using F1 = PAIR_FIELD<W1, D1>;
  constexpr int P0 = F0::K + D0, P1 = F1::K + D1;
  const __m128d v = _mm_set_pd(v1, v0);
  // Every bit but the sign.
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(~(std::uint64_t{1} << 63))));
  const __m128d y = _mm_mul_pd(_mm_and_pd(v, magnitude), _mm_set_pd(POW10_REAL[D1], POW10_REAL[D0]));
  const __m128d shifted = _mm_add_pd(y, _mm_set1_pd(WHOLE_NUMBER_SHIFT));
  const __m128d rounded = _mm_sub_pd(shifted, _mm_set1_pd(WHOLE_NUMBER_SHIFT));
  // rounded below 10^(k+d) also leaves out what is huge or not finite, and a
  // carry into a further whole digit; y off every half, as in the shortcut.
  const __m128d fits = _mm_cmplt_pd(rounded, _mm_set_pd(POW10_REAL[P1], POW10_REAL[P0]));
  const __m128d no_tie = _mm_cmplt_pd(_mm_and_pd(_mm_sub_pd(y, rounded), magnitude), _mm_set1_pd(0.5));
  if (_mm_movemask_pd(_mm_and_pd(fits, no_tie)) != 3) [[unlikely]]
    return false;
  // The low 32 bits of each shifted sum are N; q = N / 10^4, top = N / 10^8.
  const __m128i n = _mm_castpd_si128(shifted);
  const __m128i q =
      _mm_srli_epi64(_mm_mul_epu32(n, _mm_set1_epi64x(TEN_THOUSANDS_RECIPROCAL)), TEN_THOUSANDS_SHIFT);
  const __m128i top =
      _mm_srli_epi64(_mm_mul_epu32(n, _mm_set1_epi64x(HUNDRED_MILLIONS_RECIPROCAL)), HUNDRED_MILLIONS_SHIFT);
  const __m128i ten_thousand = _mm_set1_epi64x(10000);
  const __m128i low = _mm_sub_epi32(n, _mm_mul_epu32(q, ten_thousand));  // in the low 32 bits
  const __m128i middle = _mm_sub_epi32(q, _mm_mul_epu32(top, ten_thousand));
  // 16-bit lanes 4 * (middle0 low0 middle1 low1), then each group four times.
  __m128i groups = _mm_or_si128(middle, _mm_slli_epi64(low, 32));
  groups = _mm_slli_epi16(_mm_packs_epi32(groups, groups), 2);
  groups = _mm_unpacklo_epi16(groups, groups);
  const __m128i digits = _mm_packus_epi16(FOUR_DIGITS_EACH(_mm_unpacklo_epi32(groups, groups)),
                                          FOUR_DIGITS_EACH(_mm_unpackhi_epi32(groups, groups)));
  // Which leading whole digits show, from N itself: bytes of compares, value 0's from 0, value 1's from 4.
  const __m128i tests = _mm_packs_epi32(_mm_cmpgt_epi32(_mm_shuffle_epi32(n, 0x00), LOAD16(F0::SHOWN_FROM)),
                                        _mm_cmpgt_epi32(_mm_shuffle_epi32(n, 0xAA), LOAD16(F1::SHOWN_FROM)));
  const __m128i shown = _mm_packs_epi16(tests, tests);
  // No minus on a value that rounds to zero.
  const __m128d negative = _mm_and_pd(_mm_cmplt_pd(v, _mm_setzero_pd()), _mm_cmpneq_pd(rounded, _mm_setzero_pd()));
  const __m128i minus = _mm_and_si128(_mm_castpd_si128(negative), _mm_set1_epi8('-' - ' '));
  const __m128i frame0 = FIELD_FRAME<W0, D0>(SHIFT_BYTES<F0::SIGN + 1>(shown), _mm_shuffle_epi32(minus, 0x44),
                                             SHIFT_BYTES<F0::SIGN + 1>(_mm_move_epi64(top)));
  static_assert(F1::SIGN < 7 || F1::K + D1 < 9, "the second value's top digit must leave the first's behind");
  const __m128i frame1 = FIELD_FRAME<W1, D1>(SHIFT_BYTES<F1::SIGN - 3>(shown), _mm_shuffle_epi32(minus, 0xEE),
                                             SHIFT_BYTES<F1::SIGN + 1 - 8>(top));
  PUT_PAIR_FIELD<W0, D0, 0>(out0, digits, frame0);
  PUT_PAIR_FIELD<W1, D1, -8>(out1, digits, frame1);
  return true;
}
#else
inline constexpr bool PAIRS_IN_REGISTERS = false;
#endif

}  // namespace record_fields
