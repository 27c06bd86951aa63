// Fields written into a record that already holds blanks, and the records of a
// layout known at compile time that the per-atom tables format straight into a
// channel. Included by text_output.h; the exact Fw.d path and channels live in text_output.cpp.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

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

// For y below 10^p: a rounded product y = a * 10^d lies within half a gap of
// doubles of the exact product, and the gaps below 10^p are at most 2^(e - 52)
// with 2^e <= 10^p. |y - round(y)| below this bound keeps the exact product on
// the same side of every half, so it rounds to the same whole number.
consteval std::array<double, SHORTCUT_DIGITS + 1> NO_TIE_BOUNDS() {
  std::array<double, SHORTCUT_DIGITS + 1> t{};
  for (int p = 0; p <= SHORTCUT_DIGITS; ++p) {
    const double limit = POW10_REAL[p];
    double top = 1.0;  // the largest power of two not above the limit
    while (top * 2 <= limit) top *= 2;
    double gap = top;
    for (int b = 0; b < 52; ++b) gap /= 2;
    t[p] = 0.5 - gap;  // a whole gap: twice the half gap the rounding may err by
  }
  return t;
}
inline constexpr std::array<double, SHORTCUT_DIGITS + 1> NO_TIE_BELOW = NO_TIE_BOUNDS();

// Fw.d into w blanks for the common field: a whole part of at most four digits
// that fits whatever the sign, and no rounding tie. False, with nothing
// written, for every other value.
// N = round(|v| * 10^d) from one correctly rounded product y, rounded to a
// whole number by the shift; taken only when y lies farther from a half than
// the product's rounding can move it (NO_TIE_BELOW), so N is the exact
// rounding, half to even, of the exact scaled value; near a half the exact
// path decides.
[[gnu::always_inline]] inline bool FIXED_POINT_SHORTCUT(char* out, int w, int d, double v) {
  const int sure = w - 2 - d;  // columns for the whole part whatever the sign
  const int k = sure < 4 ? sure : 4;
  if (k < 1 || k + d > SHORTCUT_DIGITS) return false;
  const double y = std::fabs(v) * POW10_REAL[d];
  if (!(y < POW10_REAL[k + d])) return false;  // also what is not finite
  const double shifted = y + WHOLE_NUMBER_SHIFT;
  const double rounded = shifted - WHOLE_NUMBER_SHIFT;  // exact
  if (!(std::fabs(y - rounded) < NO_TIE_BELOW[k + d])) return false;  // y - rounded is exact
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

// ------------------------------------------- layouts seen at compile time

constexpr int WIDTH(const FIELD& f) { return f.kind == FIELD_KIND::LITERAL ? f.lit_len : f.w; }

constexpr bool IS_VALUE_FIELD(const FIELD& f) {
  return f.kind != FIELD_KIND::NX && f.kind != FIELD_KIND::LITERAL;
}

// Iw, Fw.d, Aw and nX only: every column is known before the values are.
consteval bool FIXED_FIELDS_ONLY(const LAYOUT& L) {
  for (int k = 0; k < L.count; ++k) {
    const FIELD_KIND c = L.fields[k].kind;
    if (c != FIELD_KIND::IW && c != FIELD_KIND::FWD && c != FIELD_KIND::AW && c != FIELD_KIND::NX) return false;
  }
  return true;
}

consteval int VALUE_COUNT(const LAYOUT& L) {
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
    PUT_IW(out, f.w, value);
  } else if constexpr (f.kind == FIELD_KIND::FWD) {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, float> || std::is_same_v<T, std::int32_t>,
                  "an Fw.d field takes a real or a 32-bit integer");
    PUT_FWD(out, f.w, f.d, static_cast<double>(value));  // widening is exact
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "an Aw field takes a text");
    PUT_AW(out, f.w, std::string_view(value));
  }
}

template <const LAYOUT& L, int... J, class... T>
inline void PUT_VALUES(char* record, std::integer_sequence<int, J...>, const T&... values) {
  (PUT_VALUE<L, J>(record, values), ...);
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
// dispatch.
template <const LAYOUT& L, class... T>
inline char* PUT_FIXED_RECORD(char* at, const OUTPUT_CHANNEL& ch, const T&... values) {
  static_assert(record_fields::FIXED_FIELDS_ONLY(L), "fixed records take Iw, Fw.d, Aw and nX fields only");
  static_assert(sizeof...(T) == record_fields::VALUE_COUNT(L), "one value for every value field");
  record_fields::PUT_VALUES<L>(at, std::make_integer_sequence<int, sizeof...(T)>{}, values...);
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
