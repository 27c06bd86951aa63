// The fast parse of plain atom lines. A line's shape (which of its columns hold
// digits and which hold no blank) decides its words and how each of its fields
// is read; that plan is worked out once per shape and kept, and each line then
// only checks its shape and the few characters the plan relies on and reads its
// numbers eight digits at a time. The general parse is in atom_block.cpp.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "config/atom_block.h"
#include "config/text/text_input.h"

namespace {

constexpr int MASK_WORDS = 3;   // 64-bit mask words over the 132 columns
constexpr int MOST_WORDS = 16;  // words located; a plain atom line needs at most 10
constexpr int MOST_BLOCKS = (ATOM_LINE_LENGTH + 15) / 16;  // 16-column blocks over the columns read
constexpr int PLAN_SLOT_BITS = 8;
constexpr int PLAN_SLOTS = 1 << PLAN_SLOT_BITS;  // shapes kept; a file's lines have few
constexpr int PLAN_PROBES = 8;  // slots a shape may take, from the one its hash picks
static_assert(PLAN_PROBES <= PLAN_SLOTS);
constexpr std::uint64_t ZERO_DIGITS = 0x3030303030303030;  // '0' in each of the eight bytes
constexpr std::uint64_t MOST_EXACT_MANTISSA = std::uint64_t{1} << 53;  // exact in a double
// A 16-byte load starts before the line's end: it reaches at most 15 bytes past it.
static_assert(INPUT_SLACK >= 16, "the loads stay inside the slack after a line");

// A mantissa of at most 2^53 and a power of ten of at most 10^22 are exact in a
// double, so one correctly rounded division gives the correctly rounded value
// of the decimal (Clinger), which is what std::from_chars gives.
constexpr double EXACT_POWER_OF_TEN[9] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// The top k bytes of a 64-bit word, k = 0 .. 8.
constexpr std::uint64_t HIGH_BYTES[9] = {0,
                                         0xFF00000000000000, 0xFFFF000000000000, 0xFFFFFF0000000000,
                                         0xFFFFFFFF00000000, 0xFFFFFFFFFF000000, 0xFFFFFFFFFFFF0000,
                                         0xFFFFFFFFFFFFFF00, 0xFFFFFFFFFFFFFFFF};
std::uint64_t LOW_BYTES(int k) { return ~HIGH_BYTES[8 - k]; }

// Bit k of word k / 64: column k holds a digit, or no blank. Columns from the
// line's end (or from column 132) on hold blanks.
struct LINE_SHAPE {
  std::uint64_t digits[MASK_WORDS];
  std::uint64_t filled[MASK_WORDS];
};

// How a field's number is read: INT_ONE and INT_TWO, one or two digits after
// an optional sign; INT_GROUP, 3 to 8 digits; REAL_GROUP, at most 7 digits and
// a point after the sign; REAL_TWO_GROUPS, 1 to 8 digits before the point and
// at most 8 after it; otherwise a scan, which checks every character itself.
enum PLAN_FIELD : std::uint8_t { INT_ONE, INT_TWO, INT_GROUP, INT_SCAN, REAL_GROUP, REAL_TWO_GROUPS, REAL_SCAN };

// An integer in the word of columns [a, b), ready for the digit group: the
// eight characters from first on, shifted up by shift bits and filled.
struct INT_FIELD {
  std::uint64_t fill;  // "0" in the bytes the shift empties
  PLAN_FIELD kind;
  std::uint8_t a, b, first, shift;
  bool sign;  // a sign at a
};

// A real in the word of columns [a, b) with its point at point. REAL_GROUP:
// the eight characters from first on, the bytes below the point (before) moved
// up onto it, those above (after) kept, then shifted and filled as an integer's
// group. REAL_TWO_GROUPS: the whole part as an integer's group, the fraction as
// the eight characters after the point, after kept and before filled in.
struct REAL_FIELD {
  std::uint64_t fill, before, after;
  double divisor;  // 10 to the number of decimals in the groups
  PLAN_FIELD kind;
  std::uint8_t a, b, first, point, shift;
  bool sign;
};

// What the words of one shape are, and how to read them.
struct LINE_PLAN {
  LINE_SHAPE shape;
  bool made = false;
  bool number;                 // word 0 is the atom number
  bool label;                  // a word "[" integer "]" follows the symbol
  bool wide_symbol;            // the symbol's second character is no blank
  std::uint8_t symbol;         // column of the symbol
  std::uint8_t NTRAILING;
  INT_FIELD NUMBER_FIELD, LABEL_FIELD, TRAILING[4];
  REAL_FIELD COORDINATES[3];
  // The shape once more, for lines of the length of the plan's first line
  // (at least 16): SIXTEEN_COLUMNS of the blocks of 16 columns from at[k], the
  // last block ending at the line's end.
  int length;  // -1: no such check
  int blocks;
  std::uint8_t at[MOST_BLOCKS];
  std::uint32_t columns[MOST_BLOCKS];
};

// Plans by a hash of their shape, each in one of the PLAN_PROBES slots from the
// one its hash picks (open addressing with linear probing): shapes whose
// hashes meet still keep a plan each, so lines that alternate between them
// work no plan out again. Only when all of a shape's slots are taken does it
// replace the plan in its first. Any contents give the same results: a plan
// is only used for its own shape.
LINE_PLAN PLANS[PLAN_SLOTS];
// The plan of the last line taken: a file's lines mostly share one shape, so it
// is tried first, without working the shape out.
const LINE_PLAN* LAST_PLAN = &PLANS[0];

bool IS_SIGN(char c) { return c == '-' || c == '+'; }

std::uint64_t LOAD8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Bits 0 .. n-1 of mask word w.
std::uint64_t COLUMNS_BELOW(int n, int w) {
  const int r = n - 64 * w;
  return r >= 64 ? ~std::uint64_t{0} : r <= 0 ? 0 : (std::uint64_t{1} << r) - 1;
}

// Bits of the 16 columns from s on: no blank (low half) and digit (high half).
std::uint32_t SIXTEEN_COLUMNS(const char* s) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));  // a digit becomes 0 .. 9
  const auto blanks = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  const auto digits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
  return (~blanks & 0xFFFF) | digits << 16;
#else
  std::uint32_t bits = 0;
  for (int j = 0; j < 16; ++j) bits |= std::uint32_t{s[j] != ' '} << j | std::uint32_t{IS_DIGIT(s[j])} << (16 + j);
  return bits;
#endif
}

// Mask word w of the shape, from the columns up to n only.
void SHAPE_WORD(const char* s, int n, int w, LINE_SHAPE& S) {
  std::uint64_t filled = 0, digits = 0;
  for (int k = 0; k < 4 && 64 * w + 16 * k < n; ++k) {
    const std::uint64_t bits = SIXTEEN_COLUMNS(s + 64 * w + 16 * k);
    filled |= (bits & 0xFFFF) << (16 * k);
    digits |= (bits >> 16) << (16 * k);
  }
  S.filled[w] = filled & COLUMNS_BELOW(n, w);
  S.digits[w] = digits & COLUMNS_BELOW(n, w);
}

LINE_SHAPE SHAPE_OF(const char* s, int n) {
  LINE_SHAPE S{{0, 0, 0}, {0, 0, 0}};
  SHAPE_WORD(s, n, 0, S);
  if (n > 64) SHAPE_WORD(s, n, 1, S);
  if (n > 128) SHAPE_WORD(s, n, 2, S);
  return S;
}

bool SAME_SHAPE(const LINE_SHAPE& x, const LINE_SHAPE& y) {
  std::uint64_t differ = 0;
  for (int w = 0; w < MASK_WORDS; ++w) differ |= (x.digits[w] ^ y.digits[w]) | (x.filled[w] ^ y.filled[w]);
  return differ == 0;
}

// The slot a shape's hash picks. Each mask word is mixed in by a multiply and
// an xor-shift (the step of the splitmix64 and MurmurHash3 finalizers) before
// the next: a number one digit longer turns the same column into a digit and
// a non-blank, and a hash that added the two words' products apart would
// lose that change where both flip the same top bit.
int SLOT_OF(const LINE_SHAPE& S) {
  std::uint64_t h = 0;
  for (int w = 0; w < MASK_WORDS; ++w) {
    h = (h ^ S.digits[w]) * 0x9E3779B97F4A7C15;
    h ^= h >> 32;
    h = (h ^ S.filled[w]) * 0xC2B2AE3D27D4EB4F;
    h ^= h >> 29;
  }
  return static_cast<int>(h >> (64 - PLAN_SLOT_BITS));
}

// The slot holding the plan of shape S; else the first of its slots without a
// plan; else the first of its slots, whose plan gives way.
LINE_PLAN& PLAN_SLOT(const LINE_SHAPE& S) {
  const int home = SLOT_OF(S);
  LINE_PLAN* free = nullptr;
  for (int k = 0; k < PLAN_PROBES; ++k) {
    LINE_PLAN& P = PLANS[(home + k) & (PLAN_SLOTS - 1)];
    if (!P.made) {
      if (free == nullptr) free = &P;
    } else if (SAME_SHAPE(P.shape, S)) {
      return P;
    }
  }
  return free != nullptr ? *free : PLANS[home];
}

bool DIGIT_AT(const LINE_SHAPE& S, int k) { return (S.digits[k / 64] >> (k % 64)) & 1; }

// Whether the n columns from s have the plan's shape, by its blocks. True only
// for a line as long as the plan's first line, so the shapes are then equal
// column for column.
bool HAS_PLAN_SHAPE(const LINE_PLAN& P, const char* s, int n) {
  if (n != P.length) return false;
  std::uint32_t differ = 0;
  for (int k = 0; k < P.blocks; ++k) differ |= SIXTEEN_COLUMNS(s + P.at[k]) ^ P.columns[k];
  return differ == 0;
}

// The blocks HAS_PLAN_SHAPE checks, from the line the plan is worked out from.
void MAKE_SHAPE_CHECK(const char* s, int n, LINE_PLAN& P) {
  P.length = n >= 16 ? n : -1;  // a shorter line has no blocks within it
  P.blocks = n >= 16 ? (n + 15) / 16 : 0;
  for (int k = 0; k < P.blocks; ++k) {
    P.at[k] = static_cast<std::uint8_t>(16 * k < n - 16 ? 16 * k : n - 16);
    P.columns[k] = SIXTEEN_COLUMNS(s + P.at[k]);
  }
}

// ------------------------------------------------------------ working out a plan

// The words of the shape: word j is columns start[j] .. end[j]-1. A word starts
// at a column that holds no blank after one that does, and ends at the next
// blank; every column past the line is one, so every word ends. Returns how
// many words the line has, counted up to MOST_WORDS.
int LIST_WORDS(const LINE_SHAPE& S, int* start, int* end) {
  int bounds[2 * MOST_WORDS];
  int k = 0;
  std::uint64_t carry = 0;  // the column before the mask word holds no blank
  for (int w = 0; w < MASK_WORDS; ++w) {
    const std::uint64_t f = S.filled[w];
    for (std::uint64_t x = f ^ ((f << 1) | carry); x != 0 && k < 2 * MOST_WORDS; x &= x - 1)
      bounds[k++] = 64 * w + std::countr_zero(x);
    carry = f >> 63;
  }
  for (int j = 0; j < k / 2; ++j) {
    start[j] = bounds[2 * j];
    end[j] = bounds[2 * j + 1];
  }
  return k / 2;
}

bool DIGITS_BETWEEN(const LINE_SHAPE& S, int a, int b) {
  for (int k = a; k < b; ++k)
    if (!DIGIT_AT(S, k)) return false;
  return true;
}

// "0" in the low 8 - d bytes: what a group of d digits led by zeros needs.
std::uint64_t ZEROS_BELOW(int d) { return ZERO_DIGITS & ~HIGH_BYTES[d]; }

INT_FIELD PLAN_INT(const LINE_SHAPE& S, const char* s, int a, int b) {
  INT_FIELD F{0, INT_SCAN, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 0, 0, IS_SIGN(s[a])};
  F.first = static_cast<std::uint8_t>(a + F.sign);
  const int d = b - F.first;
  if (d < 1 || d > 8 || !DIGITS_BETWEEN(S, F.first, b)) return F;
  F.kind = d == 1 ? INT_ONE : d == 2 ? INT_TWO : INT_GROUP;
  F.shift = static_cast<std::uint8_t>(8 * (8 - d));
  F.fill = ZEROS_BELOW(d);
  return F;
}

REAL_FIELD PLAN_REAL(const LINE_SHAPE& S, const char* s, int a, int b) {
  REAL_FIELD F{0, 0, 0, 1, REAL_SCAN, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 0, 0, 0,
               IS_SIGN(s[a])};
  F.first = static_cast<std::uint8_t>(a + F.sign);
  int point = -1;
  for (int k = F.first; k < b; ++k) {
    if (DIGIT_AT(S, k)) continue;
    if (point >= 0 || s[k] != '.') return F;  // anything but one point: an exponent, say
    point = k;
  }
  if (point < 0) return F;
  const int whole = point - F.first, fraction = b - point - 1;
  F.point = static_cast<std::uint8_t>(point);
  if (whole + fraction >= 1 && whole + fraction <= 7) {
    F.kind = REAL_GROUP;
    F.before = LOW_BYTES(whole);
    F.after = ~LOW_BYTES(whole + 1);
    F.shift = static_cast<std::uint8_t>(8 * (8 - whole - fraction));
    F.fill = ZEROS_BELOW(whole + fraction);
    F.divisor = EXACT_POWER_OF_TEN[fraction];
  } else if (whole >= 1 && whole <= 8 && fraction <= 8) {
    F.kind = REAL_TWO_GROUPS;
    F.shift = static_cast<std::uint8_t>(8 * (8 - whole));
    F.fill = ZEROS_BELOW(whole);
    F.after = LOW_BYTES(fraction);
    F.before = ZERO_DIGITS & ~F.after;
    F.divisor = EXACT_POWER_OF_TEN[8];
  }
  return F;
}

// The atom-line parse over the words of the shape; false when the words do not
// make a plain atom line (the general parse then decides).
bool MAKE_PLAN(const LINE_SHAPE& S, const char* s, LINE_PLAN& P) {
  int start[MOST_WORDS], end[MOST_WORDS];
  const int words = LIST_WORDS(S, start, end);
  if (words == 0) return false;
  int j = 0;
  P.number = IS_DIGIT(s[start[0]]);
  if (P.number) {
    P.NUMBER_FIELD = PLAN_INT(S, s, start[0], end[0]);
    j = 1;
  }
  if (j == words) return false;  // no symbol, so no coordinates either

  // The symbol's two characters; the rest of a longer word is the next word.
  P.symbol = static_cast<std::uint8_t>(start[j]);
  P.wide_symbol = end[j] - start[j] > 1;
  if (end[j] - start[j] > 2)
    start[j] += 2;
  else
    ++j;

  P.label = j < words && s[start[j]] == '[';
  if (P.label) {
    if (end[j] - start[j] < 3 || s[end[j] - 1] != ']') return false;
    P.LABEL_FIELD = PLAN_INT(S, s, start[j] + 1, end[j] - 1);
    ++j;
  }

  if (words - j < 3) return false;
  for (REAL_FIELD& F : P.COORDINATES) {
    F = PLAN_REAL(S, s, start[j], end[j]);
    ++j;
  }

  // 0, 1, 3 or 4 integers; with two the third read finds no value; what
  // follows the fourth is not read.
  const int left = words - j;
  if (left == 2) return false;
  P.NTRAILING = static_cast<std::uint8_t>(left < 4 ? left : 4);
  for (int k = 0; k < P.NTRAILING; ++k) P.TRAILING[k] = PLAN_INT(S, s, start[j + k], end[j + k]);
  return true;
}

// ------------------------------------------------------------ reading by a plan

// The value of eight digit characters, the first in the lowest byte: the
// SWAR eight-digit parse (one 64-bit word as eight byte lanes), as Lemire's
// fast_float library has it in parse_eight_digits_unrolled. Less '0' in every
// byte, each byte pair becomes its two-digit value by x * 10 + (x >> 8); two
// multiplies then weigh the four pairs by 10^6, 10^4, 10^2 and 1 and add
// them, the sum landing in the high 32 bits.
std::uint64_t EIGHT_DIGIT_VALUE(std::uint64_t x) {
  x -= ZERO_DIGITS;
  x = x * 10 + (x >> 8);  // each byte pair: two digits
  return (((x & 0x000000FF000000FF) * (100 + (std::uint64_t{1000000} << 32))) +
          (((x >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10000} << 32)))) >> 32;
}

// The shape vouches for the digits; a sign and a point are checked here. False
// for a character the plan did not expect.
bool READ_INT(const INT_FIELD& F, const char* s, std::int32_t& v) {
  if (F.kind == INT_SCAN) return SCAN_PLAIN_INT(s + F.a, s + F.b, v) != nullptr;
  bool negative = false;
  if (F.sign) {
    if (!IS_SIGN(s[F.a])) return false;
    negative = s[F.a] == '-';
  }
  const char* const digits = s + F.first;
  std::int32_t m;
  if (F.kind == INT_ONE)
    m = digits[0] - '0';
  else if (F.kind == INT_TWO)
    m = 10 * (digits[0] - '0') + (digits[1] - '0');
  else
    m = static_cast<std::int32_t>(EIGHT_DIGIT_VALUE((LOAD8(digits) << F.shift) | F.fill));
  v = negative ? -m : m;
  return true;
}

bool READ_REAL(const REAL_FIELD& F, const char* s, double& v) {
  if (F.kind == REAL_SCAN) return SCAN_PLAIN_REAL(s + F.a, s + F.b, v) != nullptr;
  bool negative = false;
  if (F.sign) {
    if (!IS_SIGN(s[F.a])) return false;
    negative = s[F.a] == '-';
  }
  if (s[F.point] != '.') return false;
  const std::uint64_t x = LOAD8(s + F.first);
  std::uint64_t m;
  if (F.kind == REAL_GROUP) {
    const std::uint64_t joined = ((x & F.after) | ((x & F.before) << 8)) >> 8;  // the point taken out
    m = EIGHT_DIGIT_VALUE((joined << F.shift) | F.fill);
  } else {
    const std::uint64_t fraction = (LOAD8(s + F.point + 1) & F.after) | F.before;
    m = EIGHT_DIGIT_VALUE((x << F.shift) | F.fill) * 100000000 + EIGHT_DIGIT_VALUE(fraction);
    if (m > MOST_EXACT_MANTISSA) return SCAN_PLAIN_REAL(s + F.a, s + F.b, v) != nullptr;
  }
  const double f = static_cast<double>(m) / F.divisor;
  v = negative ? -f : f;
  return true;
}

bool READ_BY_PLAN(const LINE_PLAN& P, const char* s, std::int64_t i, ATOM_LINE& A) {
  A.NUMBER = static_cast<std::int32_t>(i);
  if (P.number && !READ_INT(P.NUMBER_FIELD, s, A.NUMBER)) return false;
  A.ELEMENT[0] = s[P.symbol];
  A.ELEMENT[1] = P.wide_symbol ? s[P.symbol + 1] : ' ';
  A.LABEL = 0;
  if (P.label) {
    const INT_FIELD& F = P.LABEL_FIELD;
    if (s[F.a - 1] != '[' || s[F.b] != ']' || !READ_INT(F, s, A.LABEL)) return false;
  }
  for (int j = 0; j < 3; ++j)
    if (!READ_REAL(P.COORDINATES[j], s, A.F[j])) return false;
  A.NTRAILING = P.NTRAILING;
  for (int k = 0; k < P.NTRAILING; ++k)
    if (!READ_INT(P.TRAILING[k], s, A.TRAILING_INTS(k + 1))) return false;
  return true;
}

}  // namespace

bool PARSE_PLAIN_ATOM_LINE(std::string_view line, std::int64_t i, ATOM_LINE& A) {
  if constexpr (std::endian::native != std::endian::little) return false;  // the digit groups assume it
  const char* const s = line.data();
  const int n = line.size() < ATOM_LINE_LENGTH ? static_cast<int>(line.size()) : ATOM_LINE_LENGTH;
  if (LAST_PLAN->made && HAS_PLAN_SHAPE(*LAST_PLAN, s, n) && READ_BY_PLAN(*LAST_PLAN, s, i, A)) return true;
  const LINE_SHAPE S = SHAPE_OF(s, n);
  LINE_PLAN& P = PLAN_SLOT(S);
  LAST_PLAN = &P;
  if (P.made && SAME_SHAPE(P.shape, S) && READ_BY_PLAN(P, s, i, A)) return true;
  // A new shape, or a sign or point where the plan's first line had another
  // character: work the plan out from this line.
  P.made = false;
  if (!MAKE_PLAN(S, s, P)) return false;
  MAKE_SHAPE_CHECK(s, n, P);
  P.shape = S;
  P.made = true;
  return READ_BY_PLAN(P, s, i, A);
}
