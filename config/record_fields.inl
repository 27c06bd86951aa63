// Fields written into a record that already holds blanks, and the records of a
// layout known at compile time that the per-atom tables format straight into a
// channel, neighbouring Fw.d fields two at a time in SSE2 registers. Included by
// text_output.h; the exact Fw.d path and channels live in text_output.cpp.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace record_fields {

// The field writers below are always inlined: only at the call site are a
// field's width and decimals constants, and then their loops and tests fold away.

inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr std::uint64_t POW10_INT[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                                10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                                100000000000ull, 1000000000000ull, 10000000000000ull,
                                                100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                                100000000000000000ull, 1000000000000000000ull,
                                                10000000000000000000ull};

// The shortcut takes up to 15 decimals: 10^d is an exact double and every
// n + 1/2 below 10^d is one too.
inline constexpr int SHORTCUT_DECIMALS = 15;
inline constexpr double POW10_REAL[SHORTCUT_DECIMALS + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The decimal digits of v, ending just before `end`; returns where they begin.
template <class U>
inline char* DIGITS_BEFORE(char* end, U v) {
  while (v >= 100) {
    const unsigned r = static_cast<unsigned>(v % 100);
    v /= 100;
    end -= 2;
    std::memcpy(end, DIGIT_PAIRS + 2 * r, 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, DIGIT_PAIRS + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// Exactly `count` digits of v (v below 10^count), leading zeros included.
template <class U>
[[gnu::always_inline]] inline char* FIXED_DIGITS_BEFORE(char* end, U v, int count) {
  // Unrolled: with `count` a constant the digits come out of straight code.
#pragma GCC unroll 8
  for (; count >= 2; count -= 2) {
    const unsigned r = static_cast<unsigned>(v % 100);
    v /= 100;
    end -= 2;
    std::memcpy(end, DIGIT_PAIRS + 2 * r, 2);
  }
  if (count == 1) *--end = static_cast<char>('0' + v);
  return end;
}

// Two-digit texts: entry v < 100 is v in full, entry 100 + v the same with a
// leading zero as a blank (" 0" to " 9"), entry 200 two blanks.
inline constexpr char PAIR_TEXTS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899"
    " 0 1 2 3 4 5 6 7 8 91011121314151617181920212223242526272829303132333435363738"
    "39404142434445464748495051525354555657585960616263646566676869707172737475767778"
    "798081828384858687888990919293949596979899  ";
inline constexpr char LEADING_DIGITS[] = " 123456789";  // a leading 0 is a blank
// Number of decimal digits of v without a branch: the bit length picks an
// entry whose low half adds a carry exactly when v reaches the next power of ten.
consteval std::array<std::uint64_t, 32> DIGIT_COUNT_STEPS() {
  std::array<std::uint64_t, 32> t{};
  for (int b = 0; b < 32; ++b) {
    std::uint64_t low = std::uint64_t{1} << b;  // smallest v of bit length b + 1
    std::uint64_t digits = 1, p = 10;
    while (p <= low) {
      p *= 10;
      ++digits;
    }
    t[b] = (digits << 32) + (p <= 0xFFFFFFFFull ? (std::uint64_t{1} << 32) - p : 0);
  }
  return t;
}
inline constexpr std::array<std::uint64_t, 32> DIGIT_COUNT_STEP = DIGIT_COUNT_STEPS();
[[gnu::always_inline]] inline std::uint32_t DIGIT_COUNT(std::uint32_t v) {
  return static_cast<std::uint32_t>((v + DIGIT_COUNT_STEP[31 - __builtin_clz(v | 1)]) >> 32);
}

// The digits of v (below 10^k, k from 1 to 4) right-aligned in the k columns
// before `end`, leading zeros as blanks, from tables and arithmetic alone: the
// common field has no branch on its value to mispredict. Returns where they begin.
[[gnu::always_inline]] inline char* FEW_DIGITS_BEFORE(char* end, std::uint32_t v, int k) {
  const std::uint32_t len = k <= 2 ? 1 + (v >= 10 ? 1 : 0) : DIGIT_COUNT(v);
  if (k >= 3) {
    const std::uint32_t high = v / 100;
    const std::uint32_t low_leads = len <= 2 ? 100 : 0;  // entry offset of the leading pairs
    std::memcpy(end - 2, PAIR_TEXTS + 2 * (v - 100 * high + low_leads), 2);
    if (k == 4) std::memcpy(end - 4, PAIR_TEXTS + 2 * (100 + high + low_leads), 2);
    else end[-3] = LEADING_DIGITS[high];
  } else if (k == 2) {
    std::memcpy(end - 2, PAIR_TEXTS + 2 * (100 + v), 2);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
  return end - len;
}

// The same for v below 10^k with k up to 8 (an atom index): beyond four digits
// the low four are written in full, and the branch on that is taken alike for
// nearly every record.
[[gnu::always_inline]] inline char* SHORT_DIGITS_BEFORE(char* end, std::uint32_t v, int k) {
  if (k <= 4) return FEW_DIGITS_BEFORE(end, v, k);
  const std::uint32_t high = v / 10000;
  const std::uint32_t low = v - 10000 * high;
  if (high == 0) return FEW_DIGITS_BEFORE(end, low, 4);
  std::memcpy(end - 2, DIGIT_PAIRS + 2 * (low % 100), 2);
  std::memcpy(end - 4, DIGIT_PAIRS + 2 * (low / 100), 2);
  return FEW_DIGITS_BEFORE(end - 4, high, k - 4);
}

// The column before the digits that begin at p: a minus, or the blank it held.
// Only for fields that keep a column for the minus, so p[-1] is always theirs.
[[gnu::always_inline]] inline void PUT_SIGN_COLUMN(char* p, bool neg) {
  p[-1] = static_cast<char>(' ' + ('-' - ' ') * (neg ? 1 : 0));
}

// The minus before the digits that begin at p, when there is one, in a field
// that may fill every column with digits: blended in, not branched on.
[[gnu::always_inline]] inline void PUT_SIGN_BEFORE(char* p, bool neg) {
  char* const s = p - static_cast<int>(neg);
  const int c = static_cast<unsigned char>(*s);
  *s = static_cast<char>(c + (('-' - c) & -static_cast<int>(neg)));
}

// Iw into w blanks: right-aligned; longer values and asterisks out of line.
[[gnu::always_inline]] inline void PUT_IW(char* out, int w, std::int32_t v) {
  const bool neg = v < 0;
  const std::uint32_t a = neg ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  // A narrow field keeps a column for a minus; a wide one (an atom index) may
  // use every column for digits. Others go out of line.
  const bool narrow = w <= 4;
  const int k = narrow ? w - 1 : w < 8 ? w : 8;  // columns the digits may take
  const int room = k - (!narrow && neg ? 1 : 0);  // those left when a minus needs one
  if (room < 1 || a >= POW10_INT[room]) FORMAT_IW(out, w, v);
  else if (narrow) PUT_SIGN_COLUMN(SHORT_DIGITS_BEFORE(out + w, a, k), neg);
  else PUT_SIGN_BEFORE(SHORT_DIGITS_BEFORE(out + w, a, k), neg);
}

// The W-column texts of 0 to 10^(W-1) - 1, right-aligned, for narrow Iw fields
// (W from 2 to 4, up to 4,000 bytes): a small non-negative value is one copy.
template <int W>
constexpr std::array<char, POW10_INT[W - 1] * W> SMALL_INT_TEXTS() {
  std::array<char, POW10_INT[W - 1] * W> t{};
  for (std::uint64_t v = 0; v < POW10_INT[W - 1]; ++v) {
    std::uint64_t x = v;
    for (int c = W - 1; c >= 0; --c) {
      t[v * W + c] = c == W - 1 || x != 0 ? static_cast<char>('0' + x % 10) : ' ';
      x /= 10;
    }
  }
  return t;
}
template <int W>
inline constexpr std::array<char, POW10_INT[W - 1] * W> SMALL_INT_TEXT = SMALL_INT_TEXTS<W>();

// Iw of a width known when compiled: narrow fields copy a small value's text.
template <int W>
[[gnu::always_inline]] inline void PUT_IW_OF_WIDTH(char* out, std::int32_t v) {
  if constexpr (W >= 2 && W <= 4) {
    if (static_cast<std::uint32_t>(v) < POW10_INT[W - 1]) {
      std::memcpy(out, SMALL_INT_TEXT<W>.data() + static_cast<std::size_t>(v) * W, W);
      return;
    }
  }
  PUT_IW(out, W, v);
}

// Aw into w blanks: a shorter text right-aligned, a longer one cut to its first w.
[[gnu::always_inline]] inline void PUT_AW(char* out, int w, std::string_view t) {
  const std::size_t n = t.size();
  if (n < static_cast<std::size_t>(w)) std::memcpy(out + (w - static_cast<int>(n)), t.data(), n);
  else std::memcpy(out, t.data(), static_cast<std::size_t>(w));
}

// y + 2^52, for 0 <= y < 2^51, lies where the doubles are whole numbers: the
// sum is y rounded to a whole number, half to even, held in its low bits.
inline constexpr double WHOLE_NUMBER_SHIFT = 4503599627370496.0;

// The shortcut takes fields whose scaled values stay below 10^15 (k + d <= 15).
inline constexpr int SHORTCUT_DIGITS = 15;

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

// ------------------------------------------- two Fw.d fields in SSE2 registers

// Two Fw.d fields side by side: the shortcut's rounding and tests on both
// values in the halves of one register, and the digits of both from 16-bit
// lanes (SSE2, baseline x86-64). A field it takes holds at most four whole
// digits and at most nine digits in all, so N = round(|v| * 10^d) has 32 bits:
// its digit of 10^8 apart, and the low eight from two groups of four.
constexpr int WHOLE_COLUMNS_OF(int w, int d) {
  const int sure = w - 2 - d;
  return sure < 4 ? sure : 4;
}
constexpr bool PAIR_TAKES(int w, int d) {
  const int k = WHOLE_COLUMNS_OF(w, d);
  return d >= 1 && k >= 1 && k + d <= 9 && w <= 16;
}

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
// highest, in its four 16-bit lanes. The high halves of the products give
// x / 10^3, x / 10^2, x / 10 and x; each less ten times its left neighbour is a digit.
[[gnu::always_inline]] inline __m128i FOUR_DIGITS_EACH(__m128i x4) {
  const __m128i reciprocals = _mm_set_epi16(-32768, 13108, 5243, 8389, -32768, 13108, 5243, 8389);
  const __m128i scales = _mm_set_epi16(-32768, 1 << 13, 1 << 11, 1 << 7, -32768, 1 << 13, 1 << 11, 1 << 7);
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
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d y = _mm_mul_pd(_mm_and_pd(v, magnitude), _mm_set_pd(POW10_REAL[D1], POW10_REAL[D0]));
  const __m128d shifted = _mm_add_pd(y, _mm_set1_pd(WHOLE_NUMBER_SHIFT));
  const __m128d rounded = _mm_sub_pd(shifted, _mm_set1_pd(WHOLE_NUMBER_SHIFT));
  // rounded below 10^(k+d) also leaves out what is huge or not finite, and a
  // carry into a further whole digit; y off every half, as in the shortcut.
  const __m128d fits = _mm_cmplt_pd(rounded, _mm_set_pd(POW10_REAL[P1], POW10_REAL[P0]));
  const __m128d no_tie = _mm_cmplt_pd(_mm_and_pd(_mm_sub_pd(y, rounded), magnitude), _mm_set1_pd(0.5));
  if (_mm_movemask_pd(_mm_and_pd(fits, no_tie)) != 3) [[unlikely]]
    return false;
  // The low 32 bits of each shifted sum are N. q = N / 10^4 (0xD1B71759 / 2^45
  // divides by 10^4 below 3 * 10^10), top = N / 10^8 (720575941 / 2^56, below 1.1 * 10^9).
  const __m128i n = _mm_castpd_si128(shifted);
  const __m128i q = _mm_srli_epi64(_mm_mul_epu32(n, _mm_set1_epi64x(0xD1B71759)), 45);
  const __m128i top = _mm_srli_epi64(_mm_mul_epu32(n, _mm_set1_epi64x(720575941)), 56);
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

// ------------------------------------------- layouts seen at compile time

constexpr int WIDTH(const FIELD& f) { return f.kind == FIELD_KIND::LITERAL ? f.lit_len : f.w; }

constexpr bool IS_VALUE_FIELD(const FIELD& f) {
  return f.kind != FIELD_KIND::NX && f.kind != FIELD_KIND::LITERAL;
}

// Iw, Fw.d, Aw and nX only: every column is known before the values are.
constexpr bool FIXED_FIELDS_ONLY(const LAYOUT& L) {
  for (int k = 0; k < L.count; ++k) {
    const FIELD_KIND c = L.fields[k].kind;
    if (c != FIELD_KIND::IW && c != FIELD_KIND::FWD && c != FIELD_KIND::AW && c != FIELD_KIND::NX) return false;
  }
  return true;
}

constexpr int VALUE_COUNT(const LAYOUT& L) {
  int n = 0;
  for (int k = 0; k < L.count; ++k) n += IS_VALUE_FIELD(L.fields[k]) ? 1 : 0;
  return n;
}

// The field that takes value j (0-based).
constexpr int FIELD_OF_VALUE(const LAYOUT& L, int j) {
  for (int k = 0; k < L.count; ++k)
    if (IS_VALUE_FIELD(L.fields[k]) && j-- == 0) return k;
  throw "record layout: more values than value fields";
}

constexpr int COLUMN(const LAYOUT& L, int k) {
  int c = 0;
  for (int j = 0; j < k; ++j) c += WIDTH(L.fields[j]);
  return c;
}

template <const LAYOUT& L, int J, class T>
[[gnu::always_inline]] inline void PUT_VALUE(char* record, const T& value) {
  constexpr int k = FIELD_OF_VALUE(L, J);
  constexpr FIELD f = L.fields[k];
  char* const out = record + COLUMN(L, k);
  if constexpr (f.kind == FIELD_KIND::IW) {
    static_assert(std::is_same_v<T, std::int32_t>, "an Iw field takes a 32-bit integer");
    PUT_IW_OF_WIDTH<f.w>(out, value);
  } else if constexpr (f.kind == FIELD_KIND::FWD) {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, float> || std::is_same_v<T, std::int32_t>,
                  "an Fw.d field takes a real or a 32-bit integer");
    PUT_FWD(out, f.w, f.d, static_cast<double>(value));  // widening is exact
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "an Aw field takes a text");
    PUT_AW(out, f.w, std::string_view(value));
  }
}

// Values J and J + 1 go to Fw.d fields that the pair path takes, each with
// 16 columns of the record from its own on.
constexpr bool PAIRS_WITH_NEXT(const LAYOUT& L, int j) {
  if (!PAIRS_IN_REGISTERS || j + 1 >= VALUE_COUNT(L)) return false;
  for (int m = j; m <= j + 1; ++m) {
    const int k = FIELD_OF_VALUE(L, m);
    const FIELD& f = L.fields[k];
    if (f.kind != FIELD_KIND::FWD || !PAIR_TAKES(f.w, f.d) || COLUMN(L, k) + 16 > L.widest) return false;
  }
  return true;
}

template <const LAYOUT& L, int J, class T0, class T1>
[[gnu::always_inline]] inline void PUT_FWD_PAIR(char* record, const T0& v0, const T1& v1) {
  constexpr FIELD f0 = L.fields[FIELD_OF_VALUE(L, J)], f1 = L.fields[FIELD_OF_VALUE(L, J + 1)];
  static_assert(std::is_same_v<T0, double> || std::is_same_v<T0, float> || std::is_same_v<T0, std::int32_t>,
                "an Fw.d field takes a real or a 32-bit integer");
  static_assert(std::is_same_v<T1, double> || std::is_same_v<T1, float> || std::is_same_v<T1, std::int32_t>,
                "an Fw.d field takes a real or a 32-bit integer");
#if defined(__SSE2__)
  char* const out0 = record + COLUMN(L, FIELD_OF_VALUE(L, J));
  char* const out1 = record + COLUMN(L, FIELD_OF_VALUE(L, J + 1));
  const double x0 = static_cast<double>(v0), x1 = static_cast<double>(v1);  // widening is exact
  if (FIXED_POINT_PAIR<f0.w, f0.d, f1.w, f1.d>(out0, out1, x0, x1)) return;
  PUT_FWD(out0, f0.w, f0.d, x0);
  PUT_FWD(out1, f1.w, f1.d, x1);
#endif
}

// Values from J on, left to right, two neighbouring Fw.d fields at a time where
// the pair path takes them.
template <const LAYOUT& L, int J>
[[gnu::always_inline]] inline void PUT_VALUES_FROM(char*) {}

template <const LAYOUT& L, int J, class T>
[[gnu::always_inline]] inline void PUT_VALUES_FROM(char* record, const T& value) {
  PUT_VALUE<L, J>(record, value);
}

template <const LAYOUT& L, int J, class T0, class T1, class... REST>
[[gnu::always_inline]] inline void PUT_VALUES_FROM(char* record, const T0& v0, const T1& v1, const REST&... rest) {
  if constexpr (PAIRS_WITH_NEXT(L, J)) {
    PUT_FWD_PAIR<L, J>(record, v0, v1);
    PUT_VALUES_FROM<L, J + 2>(record, rest...);
  } else {
    PUT_VALUE<L, J>(record, v0);
    PUT_VALUES_FROM<L, J + 1>(record, v1, rest...);
  }
}

}  // namespace record_fields

// ------------------------------------------ fixed records in blocks of room

// Blank room for `count` records of `width` columns and their line ends, at the
// end of the channel's pending text: the per-atom tables format their records
// straight into it, with no copy. Returns where the first record begins.
char* RECORD_ROOM(OUTPUT_CHANNEL& ch, int width, std::int64_t count);
// After the room is filled: writes out once enough is pending.
void END_RECORD_ROOM(OUTPUT_CHANNEL& ch);

// Records per block of room: about 40 KiB of the per-atom tables at a time.
inline constexpr std::int64_t RECORDS_PER_ROOM = 512;

// PUT_FIXED_RECORD<LAYOUT>(at, ch, v1, v2, ...) fills the blank record at `at`
// in the room of channel ch with what WRITE_RECORD(ch, LAYOUT, {v1, v2, ...})
// writes, for a layout of Iw, Fw.d, Aw and nX fields given a value for every
// value field, and returns where the next record begins. Columns and value
// kinds are settled when it is compiled, so a million records pay for no field
// dispatch. A pair of neighbouring Fw.d fields stores 16 bytes from each field,
// blanks past its end, so the record must be blank when it comes here.
// Always inlined: a caller with several layouts keeps each record's fields in
// its own loop.
template <const LAYOUT& L, class... T>
[[gnu::always_inline]] inline char* PUT_FIXED_RECORD(char* at, const OUTPUT_CHANNEL& ch, const T&... values) {
  static_assert(record_fields::FIXED_FIELDS_ONLY(L), "fixed records take Iw, Fw.d, Aw and nX fields only");
  static_assert(sizeof...(T) == record_fields::VALUE_COUNT(L), "one value for every value field");
  record_fields::PUT_VALUES_FROM<L, 0>(at, values...);
  at += L.widest;
  if (ch.crlf) *at++ = '\r';
  *at++ = '\n';
  return at;
}

// One fixed record on its own: the same text as WRITE_RECORD.
template <const LAYOUT& L, class... T>
inline void WRITE_FIXED_RECORD(OUTPUT_CHANNEL& ch, const T&... values) {
  PUT_FIXED_RECORD<L>(RECORD_ROOM(ch, L.widest, 1), ch, values...);
  END_RECORD_ROOM(ch);
}
