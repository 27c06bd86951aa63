// Decimal digits of integers for records: the digit tables, the branch-free
// digit count, and the Iw field written into a record that already holds
// blanks. Included by text_output.h; reals are in record_fixed_point.inl.
#include <array>
#include <cstdint>
#include <cstring>

namespace record_fields {

// The field writers below are always inlined: only at the call site are a
// field's width and decimals constants, and then their loops and tests fold away.

// 10^0 to 10^19: every power of ten a 64-bit unsigned integer holds.
consteval std::array<std::uint64_t, 20> POWERS_OF_TEN() {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (int k = 1; k < 20; ++k) p[k] = 10 * p[k - 1];
  return p;
}
inline constexpr std::array<std::uint64_t, 20> POW10_INT = POWERS_OF_TEN();
static_assert(POW10_INT[19] == 10000000000000000000ull && POW10_INT[19] > UINT64_MAX / 10);

// ------------------------------------------------------------ digit tables

// Entry v (0 to 99) of DIGIT_PAIRS is v in two digits, "00" to "99": one copy
// writes two digits, which halves the divisions.
// PAIR_TEXTS has the same entries, then from LEADING_BLANK on entry
// LEADING_BLANK + v the same with a leading zero as a blank (" 0" to " 9", then
// "10" to "99"), and at BOTH_BLANK (LEADING_BLANK + 100) two blanks.
inline constexpr int LEADING_BLANK = 100;
inline constexpr int BOTH_BLANK = 2 * LEADING_BLANK;
consteval std::array<char, 2 * (BOTH_BLANK + 1)> MAKE_PAIR_TEXTS() {
  std::array<char, 2 * (BOTH_BLANK + 1)> t{};
  for (int v = 0; v < 100; ++v) {
    t[2 * v] = static_cast<char>('0' + v / 10);
    t[2 * v + 1] = static_cast<char>('0' + v % 10);
    t[2 * (LEADING_BLANK + v)] = v < 10 ? ' ' : t[2 * v];
    t[2 * (LEADING_BLANK + v) + 1] = t[2 * v + 1];
  }
  t[2 * BOTH_BLANK] = t[2 * BOTH_BLANK + 1] = ' ';
  return t;
}
inline constexpr std::array<char, 2 * (BOTH_BLANK + 1)> PAIR_TEXTS = MAKE_PAIR_TEXTS();
inline constexpr const char* DIGIT_PAIRS = PAIR_TEXTS.data();
inline constexpr char LEADING_DIGITS[] = " 123456789";  // a leading 0 is a blank

// ------------------------------------------------------- digits of integers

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

// Number of decimal digits of v (1 for 0) without a branch: the table digit
// count of Kendall Willets, as Daniel Lemire described it. The bit length picks
// an entry whose high half is the digit count at the bit length's start and
// whose low half, 2^32 - 10^digits, adds a carry into the high half exactly
// when v reaches the next power of ten.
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
[[gnu::always_inline]] constexpr inline std::uint32_t DIGIT_COUNT(std::uint32_t v) {
  return static_cast<std::uint32_t>((v + DIGIT_COUNT_STEP[31 - __builtin_clz(v | 1)]) >> 32);
}

// DIGIT_COUNT for every v: within one bit length (less than a factor of ten)
// the count and the sum both grow with v and step at most once, at the power
// of ten there, so the ends of each bit length and each power of ten with the
// value before it decide every value.
consteval bool DIGIT_COUNT_HOLDS() {
  auto digits = [](std::uint64_t v) {
    std::uint32_t n = 1;
    for (; v >= 10; v /= 10) ++n;
    return n;
  };
  auto holds = [&](std::uint64_t v) { return DIGIT_COUNT(static_cast<std::uint32_t>(v)) == digits(v); };
  bool ok = holds(0);
  for (int b = 0; b < 32; ++b) ok = ok && holds(std::uint64_t{1} << b) && holds((std::uint64_t{2} << b) - 1);
  for (int p = 1; p <= 9; ++p) ok = ok && holds(POW10_INT[p] - 1) && holds(POW10_INT[p]);
  return ok;
}
static_assert(DIGIT_COUNT_HOLDS());

// The digits of v (below 10^k, k from 1 to 4) right-aligned in the k columns
// before `end`, leading zeros as blanks, from tables and arithmetic alone: the
// common field has no branch on its value to mispredict. Returns where they begin.
[[gnu::always_inline]] inline char* FEW_DIGITS_BEFORE(char* end, std::uint32_t v, int k) {
  const std::uint32_t len = k <= 2 ? 1 + (v >= 10 ? 1 : 0) : DIGIT_COUNT(v);
  if (k >= 3) {
    const std::uint32_t high = v / 100;
    // With at most two digits the low pair has a leading blank, and the high
    // pair (entry LEADING_BLANK + 0 + LEADING_BLANK) is two blanks.
    const std::uint32_t low_leads = len <= 2 ? LEADING_BLANK : 0;
    std::memcpy(end - 2, PAIR_TEXTS.data() + 2 * (v - 100 * high + low_leads), 2);
    if (k == 4) std::memcpy(end - 4, PAIR_TEXTS.data() + 2 * (LEADING_BLANK + high + low_leads), 2);
    else end[-3] = LEADING_DIGITS[high];
  } else if (k == 2) {
    std::memcpy(end - 2, PAIR_TEXTS.data() + 2 * (LEADING_BLANK + v), 2);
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

// ----------------------------------------------------------------- Iw field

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

}  // namespace record_fields
