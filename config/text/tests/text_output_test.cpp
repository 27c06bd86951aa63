// Writing text records: the field rules, how a record ends, free-format lines
// with their continuation. The channels' own tests are in files_test.cpp.
// Exactness is checked against glibc's printf on random and tie values.
#include "config/text/text_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/text/run_end.h"
#include "tests/support/test_support.h"

namespace {

// Prefilling all w characters with '?' means any column the formatter leaves unwritten shows up as
// '?' and fails the comparison, so the result tests both the text and that the whole field was
// written.
std::string FWD(int w, int d, double v) {
  std::string s(static_cast<std::size_t>(w), '?');
  FORMAT_FWD(s.data(), w, d, v);
  return s;
}

// Same wrapper for the exact path; every Fw.d test checks that both paths produce identical
// characters.
std::string FWD_EXACT(int w, int d, double v) {
  std::string s(static_cast<std::size_t>(w), '?');
  FORMAT_FWD_EXACT(s.data(), w, d, v);
  return s;
}

// The free-format real always occupies 15 columns, so the '?' prefill exposes any column left
// unwritten.
std::string FREE_REAL(float v) {
  std::string s(15, '?');
  FORMAT_FREE_REAL(s.data(), v);
  return s;
}

// The field rule rebuilt from glibc's exact "%#.*f": sign of a rounded zero
// dropped, the lone 0 dropped when there is no room, asterisks when too wide.
std::string PRINTF_FWD(int w, int d, double v) {
  // Static buffer: each call overwrites it, and its text is copied into s at once. 1024 bytes is
  // enough for the largest double, whose "%f" form has 309 whole digits, plus at most 25 decimals
  // among the shapes here.
  static char buf[1024];
  std::snprintf(buf, sizeof buf, "%#.*f", d, v);
  std::string s = buf;
  // The sign is set aside so the rules below work on the digits alone.
  bool neg = s[0] == '-';
  if (neg) s.erase(0, 1);
  // Only 0s and the point remain, so the value rounded to zero and its minus is dropped. For
  // example, -0.00004 at d=4 gives "-0.0000", which becomes "0.0000".
  if (s.find_first_not_of("0.") == std::string::npos) neg = false;
  // The 0 before the point is dropped only when the text plus its sign would not fit. At w=3, d=2,
  // 0.5 gives "0.50" (4 > 3), so ".50". At w=4, -0.5 gives 4 + 1 > 4, so "-.50".
  if (static_cast<int>(s.size()) + (neg ? 1 : 0) > w && s.compare(0, 2, "0.") == 0) s.erase(0, 1);
  if (neg) s.insert(0, "-");
  // Still wider than the field after dropping the 0, so the whole field becomes w asterisks, as
  // with 123.45 in F5.2.
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return B(w - static_cast<int>(s.size())) + s;
}

// The free-format real rebuilt from "%.6e" (which form) and "%#.*f" / "%.7E".
std::string PRINTF_FREE_REAL(float f) {
  // Widening a float to double is exact, so both snprintf calls see the float's own binary value.
  double x = f;
  char buf[64];
  // "%.6e" rounds to 7 significant digits first, so the exponent used to choose the form is that
  // of the rounded value. A float that rounds up to 1.000000e-01 therefore takes the fixed form.
  std::snprintf(buf, sizeof buf, "%.6e", x);
  int expo = std::atoi(std::strchr(buf, 'e') + 1);
  // The E form is used for zero, for values below 0.1 after rounding (expo < -1), and for 10^7 and
  // above (expo >= 7). The x == 0 test maps -0.0 to +0.0, so the E form of a negative zero has no
  // minus sign.
  if (x == 0 || expo < -1 || expo >= 7) {
    std::snprintf(buf, sizeof buf, "%15.7E", x == 0 ? 0.0 : x);
    return buf;
  }
  // The fixed form keeps 7 significant digits. For 1.0, expo is 0, so before is 1 and there are 6
  // decimals: "1.000000". For 0.5, expo is -1, so before is 0 and there are 7 decimals. For
  // 1234567, there are 0 decimals and '#' keeps the point: "1234567.". The 11-column fixed text is
  // followed by B(4).
  int before = expo >= 0 ? expo + 1 : 0;
  std::snprintf(buf, sizeof buf, "%#11.*f", 7 - before, x);
  return std::string(buf) + B(4);
}

// Every field width of this system's layouts, and a few beyond them.
struct WD {
  int w, d;
};
// Shapes where d is close to w, such as {3, 2}, {2, 1} and {1, 0}, leave no room for a sign or a 0
// before the point. {24, 0} has no decimals at all.
const std::vector<WD> FIELD_SHAPES = {
    {7, 4},  {9, 4},  {10, 4}, {10, 5}, {11, 4}, {11, 5}, {11, 7}, {12, 6}, {15, 7}, {3, 0},
    {5, 2},  {3, 2},  {4, 1},  {2, 1},  {1, 0},  {20, 10}, {25, 15}, {30, 22}, {40, 25}, {24, 0}};

// Random doubles of every magnitude from 1e-12 to 1e17, both signs.
double RANDOM_DOUBLE(std::mt19937_64& g) {
  // The top 53 bits of the draw fit a double's significand exactly, so the conversion loses
  // nothing.
  std::uint64_t m = g() >> 11;  // 53 bits
  // e ranges from -93 to 6. With m near 2^52, 2^52·2^-93 ≈ 4.5e-13 and 2^53·2^6 ≈ 5.8e17, which
  // matches the stated span.
  int e = static_cast<int>(g() % 100) - 93;
  double v = std::ldexp(static_cast<double>(m), e);
  // A further draw picks the sign, so both signs are equally likely.
  return (g() & 1) ? -v : v;
}

// Values exactly halfway between two d-decimal numbers: q / 2^(d+1), q odd.
double TIE(std::mt19937_64& g, int d, int bits) {
  // OR 1 makes q odd. Then q/2^(d+1) = q·5^(d+1)/10^(d+1), and an odd multiple of a power of five
  // ends in 5, so decimal d+1 is exactly 5. For example, d=1 and q=3 give 0.75, halfway between
  // 0.7 and 0.8. With bits ≤ 53, q is exact in a double.
  std::uint64_t q = (g() >> (64 - bits)) | 1;
  // ldexp only changes the exponent, so the tie stays exact as long as it does not underflow.
  double v = std::ldexp(static_cast<double>(q), -(d + 1));
  return (g() & 1) ? -v : v;
}

}  // namespace

// ------------------------------------------------------------ integer fields

TEST(IntegerField, WidthSignAndAsterisks) {
  // The width 0 selects I0, whose length depends on the value. FORMAT_I0 returns the number of
  // characters it wrote.
  struct CASE {
    int w;  // 0: I0
    std::int32_t v;
    const char* want;
  };
  // A negative needs a column for its minus: -12345 fits I6, but -123456 needs 7 and becomes
  // asterisks. INT32_MIN fills 11 of I12's columns and is also I0's longest output.
  const std::vector<CASE> cases = {
      {4, 0, "   0"},    {2, -5, "-5"},    {1, 10, "*"},       {1, -5, "*"},
      {2, 100, "**"},    {3, 1000, "***"}, {1, 9, "9"},        {1, 0, "0"},
      {6, 123456, "123456"}, {6, -12345, "-12345"}, {6, -123456, "******"},
      {12, std::numeric_limits<std::int32_t>::min(), " -2147483648"},
      {12, std::numeric_limits<std::int32_t>::max(), "  2147483647"},
      {0, 0, "0"},       {0, 48, "48"},    {0, -12, "-12"},    {0, -7, "-7"},
      {0, std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const CASE& c : cases) {
    // The '?' sentinel sits after the field. All fields here are at most 12 characters, so out[n]
    // lies inside the 16-byte buffer.
    char out[16];
    std::memset(out, '?', sizeof out);
    // For Iw, the comma expression discards FORMAT_IW's result and uses c.w as the length, since
    // an Iw field is always w columns.
    int n = c.w == 0 ? FORMAT_I0(out, c.v) : (FORMAT_IW(out, c.w, c.v), c.w);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.want) << "I" << c.w << " " << c.v;
    // The byte after the field must still be '?', which shows that nothing was written past the
    // field's end.
    EXPECT_EQ(out[n], '?') << "wrote past the field: I" << c.w << " " << c.v;
  }
}

// ------------------------------------------------------------- Fw.d fields

TEST(FixedField, RoundingSignsLeadingZeroAndAsterisks) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct CASE {
    int w, d;
    double v;
    const char* want;
  };
  // Worked cases: 0.125 and 0.625 are exact ties, so they go to 0.12 and 0.62. 1.35 is stored
  // slightly above and gives 1.4, while 0.95 is stored slightly below and gives 0.9. 9.995 is held
  // below and gives 9.99. Infinity is spelled out when there is room (8 columns, 9 with a minus),
  // otherwise "Inf"; with fewer than 3 columns (4 for -Inf) the field is asterisks. NaN never
  // carries a sign.
  const std::vector<CASE> cases = {
      // exact halves go to the even digit; others to the nearer one
      {5, 2, 0.125, " 0.12"}, {5, 2, 0.375, " 0.38"}, {5, 2, 0.625, " 0.62"},
      {3, 0, 2.5, " 2."}, {3, 0, 3.5, " 4."}, {3, 0, 0.5, " 0."}, {3, 0, -0.5, " 0."},
      {3, 0, -1.5, "-2."}, {10, 4, 0.03125, "    0.0312"}, {10, 4, -0.03125, "   -0.0312"},
      {4, 1, 1.35, " 1.4"}, {4, 1, 0.95, " 0.9"},
      {5, 2, 9.995, " 9.99"}, {5, 2, 99.995, "*****"},  // 99.995 is held a little above
      // the lone 0 before the point, kept when there is room
      {3, 2, 0.5, ".50"}, {4, 2, 0.5, "0.50"}, {4, 2, -0.5, "-.50"}, {5, 2, -0.5, "-0.50"},
      {2, 1, 0.04, ".0"}, {1, 0, 0.2, "."}, {3, 1, -0.06, "-.1"}, {2, 1, -0.06, "**"},
      // no minus on a value that rounds to zero
      {10, 4, -0.00004, "    0.0000"}, {10, 4, -0.0, "    0.0000"}, {3, 1, -0.04, "0.0"},
      {4, 1, -0.06, "-0.1"}, {11, 7, -4e-300, "  0.0000000"}, {11, 7, -5e-324, "  0.0000000"},
      // too wide
      {5, 2, 123.45, "*****"}, {5, 2, 99.996, "*****"}, {4, 2, 9.996, "****"},
      {12, 6, 1e6, "************"}, {13, 6, 999999.9999994, "999999.999999"}, {12, 6, 999999.9999994, "************"},
      {15, 7, 1e300, "***************"}, {15, 7, -1e300, "***************"},
      {11, 7, -1.2345678, " -1.2345678"}, {11, 7, 123.0, "123.0000000"}, {11, 7, 1234.0, "***********"},
      // wide fields and many decimals
      {30, 5, 1e22, " 10000000000000000000000.00000"},
      {30, 0, 1180591620717411303424.0, "       1180591620717411303424."},
      {30, 25, 0.1, "   0.1000000000000000055511151"},
      // not finite
      {10, 4, nan, "       NaN"}, {10, 4, -nan, "       NaN"}, {10, 4, 0.0 * inf, "       NaN"},
      {10, 4, inf, "  Infinity"}, {10, 4, -inf, " -Infinity"},
      {7, 4, nan, "    NaN"}, {7, 4, inf, "    Inf"}, {7, 4, -inf, "   -Inf"},
      {8, 1, inf, "Infinity"}, {9, 1, -inf, "-Infinity"}, {8, 1, -inf, "    -Inf"},
      {3, 1, inf, "Inf"}, {3, 1, nan, "NaN"}, {4, 1, -inf, "-Inf"},
      {2, 1, inf, "**"}, {2, 1, nan, "**"}, {3, 1, -inf, "***"},
  };
  for (const CASE& c : cases) {
    // FWD and FWD_EXACT must each produce the expected text; agreeing with each other is not
    // enough.
    EXPECT_EQ(FWD(c.w, c.d, c.v), c.want) << "F" << c.w << "." << c.d << " " << c.v;
    EXPECT_EQ(FWD_EXACT(c.w, c.d, c.v), c.want) << "exact path F" << c.w << "." << c.d;
  }
}

// A single-precision value is written from its own binary value, not from the
// shortest decimal that reads back as it.
TEST(FixedField, SinglePrecisionValuesKeepTheirOwnDigits) {
  struct CASE {
    const char* layout;
    VALUE v;
    const char* want;
  };
  // One channel is reused by every case; reopening it below restarts its memory text.
  OUTPUT_CHANNEL ch;
  constexpr LAYOUT F12_9{"(F12.9)"};
  constexpr LAYOUT F4_1{"(F4.1)"};
  constexpr LAYOUT F25_20{"(F25.20)"};
  // 0.1f is 0.100000001490116... in binary, so F12.9 shows 0.100000001 where the double 0.1 shows
  // 0.100000000. -0.04f rounds to zero and loses its minus. The integer 3 written to F4.1 appears
  // as 3.0.
  const std::vector<std::pair<const LAYOUT*, CASE>> cases = {
      {&F12_9, {"F12.9", 0.1f, " 0.100000001\n"}},
      {&F12_9, {"F12.9", 0.1, " 0.100000000\n"}},
      {&F4_1, {"F4.1", 1.35f, " 1.4\n"}},
      {&F4_1, {"F4.1", 0.95f, " 0.9\n"}},
      {&F4_1, {"F4.1", -0.04f, " 0.0\n"}},
      {&F25_20, {"F25.20", 0.1f, "   0.10000000149011611938\n"}},
      {&F4_1, {"F4.1", 3, " 3.0\n"}},  // an integer given to a real field
  };
  for (const auto& [layout, c] : cases) {
    // Reopened before each case so that ch.memory holds one record. false gives an LF line end, as
    // the CR LF test below shows.
    OPEN_MEMORY_OUTPUT(ch, false);
    WRITE_RECORD(ch, *layout, {c.v});
    EXPECT_EQ(ch.memory, c.want) << c.layout;
  }
}

TEST(FixedField, MatchesPrintfOnRandomTiesAndBoundaries) {
  std::mt19937_64 g(20240611);
  // The edges: zero of both signs, the smallest subnormal, the smallest normal, and the largest
  // double.
  std::vector<double> values = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308,
                                1e-300, -1e-300, 1.7976931348623157e308};
  for (int k = 0; k < 20000; ++k) values.push_back(RANDOM_DOUBLE(g));
  // The same kind of draws rounded to float and widened back, which are the values a
  // single-precision real brings.
  for (int k = 0; k < 20000; ++k) values.push_back(static_cast<float>(RANDOM_DOUBLE(g)));
  for (const WD& f : FIELD_SHAPES) {
    std::vector<double> v = values;
    // Half a unit of the last decimal; for d=4 this is 0.00005.
    double half = 0.5 / std::pow(10.0, f.d);
    // For F7.4 there are 2 whole digits of room, so top = 100 - 0.00005. Around it the result
    // switches between 99.9999 (7 columns) and 100.0000 (8 columns, asterisks).
    double top = std::pow(10.0, f.w - 1 - f.d) - half;     // where the field overflows
    // A minus sign takes one column, so a negative value overflows one whole digit sooner.
    double top_neg = std::pow(10.0, f.w - 2 - f.d) - half;  // the same with a minus sign
    for (double b : {half, top, top_neg, 2 * half, 3 * half}) {
      double x = b;
      // The walk starts 8 doubles below b and takes 17 consecutive doubles, so b and its 8
      // neighbours on each side are tested. Each is added positive, negative and rounded to float.
      for (int k = 0; k < 8; ++k) x = std::nextafter(x, 0.0);
      for (int k = 0; k < 17; ++k, x = std::nextafter(x, HUGE_VAL)) {
        v.push_back(x);
        v.push_back(-x);
        v.push_back(static_cast<float>(x));
      }
    }
    // Ties with 2 to 52 significant bits, plus the double just below and just above each tie,
    // which must round the other way.
    for (int bits : {2, 8, 20, 35, 52})
      for (int k = 0; k < 400; ++k) {
        double t = TIE(g, f.d, bits);
        v.push_back(t);
        v.push_back(std::nextafter(t, 0.0));
        v.push_back(std::nextafter(t, HUGE_VAL));
      }
    int bad = 0;
    for (double x : v) {
      std::string want = PRINTF_FWD(f.w, f.d, x);
      if (FWD(f.w, f.d, x) != want || FWD_EXACT(f.w, f.d, x) != want) {
        ADD_FAILURE() << "F" << f.w << "." << f.d << " " << std::hexfloat << x << ": got ["
                      << FWD(f.w, f.d, x) << "] / [" << FWD_EXACT(f.w, f.d, x) << "] want [" << want << "]";
        // After 10 reported mismatches the whole test returns, skipping the remaining shapes so
        // the log stays short.
        if (++bad == 10) return;
      }
    }
  }
}

// The shortcut away from ties must give the exact path's characters for every
// value: millions of typical coordinates, exact ties and their neighbours.
TEST(FixedField, FastPathAgreesWithExactPathOnMillions) {
  // Typical coordinates lie in (-1, 1) and lengths in (-300, 300), the magnitudes records carry
  // most.
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> coord(-1.0, 1.0);
  std::uniform_real_distribution<double> length(-300.0, 300.0);
  const WD shapes[] = {{11, 7}, {12, 6}, {10, 4}, {11, 5}, {15, 7}, {7, 4}, {9, 4}, {11, 4}};
  int bad = 0;
  auto check = [&](int w, int d, double x) {
    if (FWD(w, d, x) != FWD_EXACT(w, d, x) && ++bad <= 10)
      ADD_FAILURE() << "F" << w << "." << d << " " << std::hexfloat << x << ": fast [" << FWD(w, d, x)
                    << "] exact [" << FWD_EXACT(w, d, x) << "]";
  };
  for (int k = 0; k < 3000000; ++k) {
    // The low bits of k cycle evenly: bits 0-2 pick one of the 8 shapes, bit 3 the range, bit 4
    // float rounding, so all 32 combinations occur equally often.
    const WD& f = shapes[k & 7];
    double x = (k & 8) ? coord(g) : length(g);
    if (k & 16) x = static_cast<float>(x);
    check(f.w, f.d, x);
  }
  // Ties and the doubles up to eight steps either side: the products of the
  // nearest ones round onto the half or next to it, and the shortcut must
  // leave the first to the exact path and decide the others right.
  std::int64_t taken_near_ties = 0;
  for (int k = 0; k < 400000; ++k) {
    const WD& f = shapes[k & 7];
    // Ties with 2 to 52 significant bits at this shape's d.
    const double t = TIE(g, f.d, 2 + static_cast<int>(g() % 51));
    check(f.w, f.d, t);
    double below = t, above = t;
    for (int step = 1; step <= 8; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, HUGE_VAL);
      check(f.w, f.d, below);
      check(f.w, f.d, above);
      // A blank scratch field the shortcut writes into; only the shortcut's true/false answer is
      // used.
      std::string field(static_cast<std::size_t>(f.w), ' ');
      // This counts how many near-tie values the shortcut accepts; its output is checked against
      // the exact path by check above.
      taken_near_ties += record_fields::FIXED_POINT_SHORTCUT(field.data(), f.w, f.d, above) ? 1 : 0;
    }
  }
  EXPECT_EQ(bad, 0);
  // At least one value beside a tie must have taken the shortcut, so the shortcut itself is
  // exercised near ties and not only refused.
  EXPECT_GT(taken_near_ties, 0) << "no value near a tie reached the shortcut";
}

// Every shape of the system's layouts and the edges of the shortcuts: fields
// too narrow for a 0 before the point, whole parts of one to many digits, and
// wide fields that take the long path.
TEST(FixedField, EveryPathAgreesWithExactPathOnAdversarialValues) {
  std::mt19937_64 g(11);
  std::vector<WD> shapes = FIELD_SHAPES;
  for (int w = 1; w <= 17; ++w)
    for (int d = 0; d <= 15 && d < w; d += (d < 8 ? 1 : 3)) shapes.push_back({w, d});
  int bad = 0;
  for (const WD& f : shapes) {
    std::vector<double> v;
    // Carries: just below each 10^p less half a unit of the last decimal.
    for (int p = 0; p <= 17; ++p) {
      // 10^p minus half a unit rounds up to 10^p, one more whole digit. The 13 doubles around it,
      // starting 6 below, test both sides of the carry.
      double x = std::pow(10.0, p) - 0.5 / std::pow(10.0, f.d);
      for (int k = 0; k < 6; ++k) x = std::nextafter(x, 0.0);
      for (int k = 0; k < 13; ++k, x = std::nextafter(x, HUGE_VAL)) {
        v.push_back(x);
        v.push_back(-x);
      }
    }
    // Ties of this field's decimals and of its neighbours', and their neighbours.
    for (int dd = f.d > 0 ? f.d - 1 : 0; dd <= f.d + 1; ++dd)
      for (int bits : {3, 12, 24, 40, 53})
        for (int k = 0; k < 60; ++k) {
          const double t = TIE(g, dd, bits);
          v.insert(v.end(), {t, std::nextafter(t, 0.0), std::nextafter(t, HUGE_VAL)});
        }
    // Whole parts of every length, reals as read (floats) and around 2^52 and 2^53.
    for (int k = 0; k < 3000; ++k) {
      // A fraction in [0, 1) scaled by 10^0 to 10^11 gives whole parts of 0 to 12 digits.
      const double x = std::ldexp(static_cast<double>(g() >> 11), -53) * std::pow(10.0, static_cast<int>(g() % 12));
      v.push_back((g() & 1) ? -x : x);
      v.push_back(static_cast<float>(v.back()));
      v.push_back(RANDOM_DOUBLE(g));
    }
    // 2^52, 2^53 - 1, 2^53 and 2^53 + 2 sit where doubles stop having fractional bits or odd
    // integers. 0.49999999999999994 and 0.9999999999999999 are the doubles just below 0.5 and 1.
    for (double x : {4503599627370496.0, 9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 0.5, 1.5,
                     -0.0, 5e-324, 0.49999999999999994, 0.9999999999999999})
      v.insert(v.end(), {x, -x});
    // Three-way check: the default path against the exact path, and the exact path against the
    // printf model. Both kinds of mismatch share one report limit of 10.
    for (double x : v) {
      const std::string exact = FWD_EXACT(f.w, f.d, x);
      if (FWD(f.w, f.d, x) != exact && ++bad <= 10)
        ADD_FAILURE() << "F" << f.w << "." << f.d << " " << std::hexfloat << x << ": [" << FWD(f.w, f.d, x)
                      << "] exact [" << exact << "]";
      if (PRINTF_FWD(f.w, f.d, x) != exact && ++bad <= 10)
        ADD_FAILURE() << "exact path F" << f.w << "." << f.d << " " << std::hexfloat << x << ": [" << exact
                      << "] printf [" << PRINTF_FWD(f.w, f.d, x) << "]";
    }
  }
  EXPECT_EQ(bad, 0);
}

// ------------------------------------------------------------ record layouts

namespace {
// A layout built from its text at compile time. The repeat counts 3F11.7 and 4I4 become separate
// fields, as the next test checks.
constexpr LAYOUT AVERAGE_ATOM_LINE{"(I6, 2X, A2, 3F11.7, 4I4)"};
constexpr LAYOUT THREE_INTS{"(I4, I4, I4)"};
constexpr LAYOUT TAIL_BLANKS{"(A, 3X)"};
constexpr LAYOUT REFERENCE_LINE{"(\" Atom reference number=\", I2)"};
constexpr LAYOUT ERROR_BLOCK{"(\" *** \", A8, \" ERROR\", 1X, I0, \" from \", A, \".  \", A)"};
constexpr LAYOUT TEXTS{"(A4, A2, A)"};
constexpr LAYOUT SITE_LINE{"(3X, A2, I1, 4X, A2, F7.4, 2X, 4F10.4)"};
constexpr LAYOUT COUNTS{"(A, I0, 2X, I0, 2X, I0)"};
constexpr LAYOUT LONG_TEXT{"(A100)"};
// Blanks around and between the items of the layout text produce no output columns, as the SPACED
// case below shows.
constexpr LAYOUT SPACED{" ( 5X , I5 , 7X , 3F15.7 ) "};
}  // namespace

TEST(WriteRecord, FieldsInOrderAndTheEndAtTheFirstMissingValue) {
  struct CASE {
    const char* what;
    const LAYOUT* layout;
    std::vector<VALUE> values;
    std::string want;
  };
  // THREE_INTS with two values stops before the third I4, and no values give an empty line. A
  // literal before a missing value is still written, and 3X after the last value still adds its
  // three blanks. A4 right-aligns "O " as "  O ", A2 keeps the first two characters of "ABC", and
  // a bare A writes its text as given.
  const std::vector<CASE> cases = {
      {"atom line", &AVERAGE_ATOM_LINE, {17, "O ", 0.5, -0.25, 1.0 / 3, 3, 1, 2, 4},
       "    17  O   0.5000000 -0.2500000  0.3333333   3   1   2   4"},
      {"values run out at a value field", &THREE_INTS, {1, 2}, "   1   2"},
      {"no values at all", &THREE_INTS, {}, ""},
      {"atom line cut after the position", &AVERAGE_ATOM_LINE, {1, "Si", 0.0, 0.0, 0.0}, "     1  Si  0.0000000  0.0000000  0.0000000"},
      {"blanks after the last value", &TAIL_BLANKS, {"ab"}, "ab   "},
      {"literal then value", &REFERENCE_LINE, {7}, " Atom reference number= 7"},
      {"literal before a missing value", &REFERENCE_LINE, {}, " Atom reference number="},
      {"error block", &ERROR_BLOCK, {"WARNING", 1, "EPISF", "text"}, " ***  WARNING ERROR 1 from EPISF.  text"},
      {"Aw right-aligned, cut, and A with its blanks", &TEXTS, {"O ", "ABC", " x  "}, "  O AB x  "},
      {"Aw of the exact width", &TEXTS, {"ABCD", "", ""}, "ABCD  "},
      {"site line", &SITE_LINE, {"O ", 1, "O ", 1.0, 0.25, 0.5, 0.75, 1.0},
       "   O 1    O  1.0000      0.2500    0.5000    0.7500    1.0000"},
      {"I0 between blanks", &COUNTS, {"n: ", 3, -40, 0}, "n: 3  -40  0"},
      {"A100 pads a short line", &LONG_TEXT, {"Atoms:"}, B(94) + "Atoms:"},
      {"blanks inside the layout text", &SPACED, {12, 1.0f, -2.5f, 0.1f}, B(5) + "   12" + B(7) + "      1.0000000     -2.5000000      0.1000000"},
  };
  for (const CASE& c : cases) {
    OUTPUT_CHANNEL ch;
    OPEN_MEMORY_OUTPUT(ch, false);
    WRITE_RECORD(ch, *c.layout, std::span<const VALUE>(c.values));
    EXPECT_EQ(ch.memory, c.want + "\n") << c.what;
    // The same record is written again with CR LF endings; only the line end may differ.
    OPEN_MEMORY_OUTPUT(ch, true);
    WRITE_RECORD(ch, *c.layout, std::span<const VALUE>(c.values));
    EXPECT_EQ(ch.memory, c.want + "\r\n") << c.what;
  }
}

TEST(WriteRecord, LayoutTextExpandsRepeatCounts) {
  // (I6, 2X, A2, 3F11.7, 4I4) expands to 1 + 1 + 1 + 3 + 4 = 10 fields.
  EXPECT_EQ(AVERAGE_ATOM_LINE.count, 10);
  const FIELD_KIND kinds[] = {FIELD_KIND::IW,  FIELD_KIND::NX,  FIELD_KIND::AW, FIELD_KIND::FWD, FIELD_KIND::FWD,
                              FIELD_KIND::FWD, FIELD_KIND::IW, FIELD_KIND::IW, FIELD_KIND::IW,  FIELD_KIND::IW};
  for (int k = 0; k < AVERAGE_ATOM_LINE.count; ++k) EXPECT_EQ(AVERAGE_ATOM_LINE.fields[k].kind, kinds[k]) << k;
  // Index 4 is the second of the three repeated F11.7 fields, so each copy keeps its width and
  // decimals.
  EXPECT_EQ(AVERAGE_ATOM_LINE.fields[4].w, 11);
  EXPECT_EQ(AVERAGE_ATOM_LINE.fields[4].d, 7);
  // Field 2 of ERROR_BLOCK is the literal " ERROR" after " *** " and A8. A literal is stored as a
  // pointer and length, not as a terminated string.
  EXPECT_EQ(std::string(ERROR_BLOCK.fields[2].lit, ERROR_BLOCK.fields[2].lit_len), " ERROR");
}

namespace {
constexpr LAYOUT WIDEST_I0{"(I0)"};
constexpr LAYOUT LITERALS_AROUND_I0{"(\"n = \", I3, \" of \", I0)"};
constexpr LAYOUT FREE_TEXT_FIRST{"(A, 2X, I0)"};
constexpr LAYOUT TEXT_OF_A_WIDTH{"(A5, 3F8.2, 2X, I2)"};
constexpr LAYOUT FREE_TEXT_BETWEEN{"(I4, A, 1X, \"|\", A3)"};
}  // namespace

// The room of a record laid out when compiled is its layout's widest: every
// field but A at its width, I0 at 11 columns, a literal at its length. Each
// layout written with I0 at its longest value and every free text empty is
// exactly that wide, and only a layout with an A field has free text.
TEST(WriteRecord, WidestIsTheRecordWithoutItsFreeTexts) {
  // INT32_MIN gives I0's longest text, "-2147483648", which is 11 characters.
  constexpr std::int32_t LONGEST = std::numeric_limits<std::int32_t>::min();
  struct CASE {
    const char* what;
    const LAYOUT* layout;
    std::vector<VALUE> values;
    bool free_text;
  };
  const std::vector<CASE> cases = {
      {"I0 at its longest", &WIDEST_I0, {LONGEST}, false},
      {"literals with their blanks", &LITERALS_AROUND_I0, {7, LONGEST}, false},
      {"a free text before blanks and I0", &FREE_TEXT_FIRST, {"", LONGEST}, true},
      {"Aw, Fw.d repeated, nX", &TEXT_OF_A_WIDTH, {"", 1.0, 2.0, 3.0, 4}, false},
      {"a free text between fields", &FREE_TEXT_BETWEEN, {1, "", "abc"}, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    OUTPUT_CHANNEL ch;
    OPEN_MEMORY_OUTPUT(ch, false);
    WRITE_RECORD(ch, *c.layout, std::span<const VALUE>(c.values));
    // The +1 is the '\n'. Worked: "(I0)" gives 11 + 1 = 12 characters. LITERALS_AROUND_I0 gives 4
    // + 3 + 4 + 11 = 22. TEXT_OF_A_WIDTH gives 5 + 3·8 + 2 + 2 = 33, because A5 keeps its 5
    // columns even for an empty text.
    EXPECT_EQ(c.layout->widest + 1, static_cast<int>(ch.memory.size())) << "[" << ch.memory << "]";
    EXPECT_EQ(c.layout->has_free_text, c.free_text);
  }
}

// ------------------------------------------------ records of a compile-time layout

namespace {
// Every Iw width from 1 to 12, so each value meets both the fields it fits and the ones it
// overflows.
constexpr LAYOUT INTEGER_WIDTHS{"(I1, I2, I3, I4, I5, I6, I7, I8, I9, I10, I11, I12)"};
constexpr LAYOUT FIXED_SHAPES{
    "(F1.0, F2.1, F3.0, F3.2, F4.1, F5.2, F7.4, F9.4, F10.4, F10.5, F11.5, F11.7, F12.6, F15.7, F20.10, F25.15)"};
constexpr LAYOUT CARTESIAN_LINE{"(I3, 3F11.5, 3F10.5, 3I3)"};
constexpr LAYOUT MIXED_LINE{"(2X, A3, F9.4, 1X, I4, A1, 4X, F6.0, A5)"};

// One value in every value field of L (all of one kind).
template <const LAYOUT& L, class T, std::size_t... K>
void WRITE_EVERYWHERE(OUTPUT_CHANNEL& ch, T x, std::index_sequence<K...>) {
  // The pack expansion discards each index K and repeats x, passing VALUE_COUNT(L) copies of x to
  // WRITE_FIXED_RECORD.
  WRITE_FIXED_RECORD<L>(ch, (static_cast<void>(K), x)...);
}
template <const LAYOUT& L, class T>
void WRITE_EVERYWHERE(OUTPUT_CHANNEL& ch, T x) {
  // VALUE_COUNT must be usable at compile time here, because it sizes the index sequence.
  WRITE_EVERYWHERE<L>(ch, x, std::make_index_sequence<record_fields::VALUE_COUNT(L)>{});
}

// The record built field by field from the exact paths (printf for integers),
// for a layout of Fw.d or of Iw fields.
std::string EXACT_RECORD(const LAYOUT& L, double x, std::int32_t i) {
  // Any field that is not Fw.d is treated as Iw, so this only holds for layouts made only of those
  // two kinds.
  std::string r;
  for (int k = 0; k < L.count; ++k) {
    const FIELD& f = L.fields[k];
    char buf[64];
    std::string field;
    if (f.kind == FIELD_KIND::FWD) {
      FORMAT_FWD_EXACT(buf, f.w, f.d, x);
      // Only the field's w columns of buf are taken; 64 bytes covers the widest field used here
      // (F25.15).
      field.assign(buf, f.w);
    } else {
      // "%*d" right-aligns i in w columns. A longer text means it did not fit: I3 of 1000 gives
      // "1000", which becomes "***".
      std::snprintf(buf, sizeof buf, "%*d", f.w, i);
      field = buf;
      if (static_cast<int>(field.size()) > f.w) field.assign(f.w, '*');
    }
    r += field;
  }
  return r + "\n";
}

// Integers of every length and both signs, and the extremes.
std::int32_t RANDOM_INT(std::mt19937_64& g) {
  // One eighth of the draws are near INT32_MIN, one eighth near INT32_MAX, and the rest are
  // uniform in [0, 10^j] for j from 0 to 9 with a random sign, so every digit count appears.
  switch (g() % 8) {
    case 0: return std::numeric_limits<std::int32_t>::min() + static_cast<std::int32_t>(g() % 3);
    case 1: return std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(g() % 3);
    default: {
      // top is at most 10^9, so v is at most 10^9 and fits int32 with either sign.
      const auto top = static_cast<std::int64_t>(std::pow(10.0, static_cast<double>(g() % 10)));
      const auto v = static_cast<std::int32_t>(static_cast<std::int64_t>(g() % static_cast<std::uint64_t>(top + 1)));
      return (g() & 1) ? -v : v;
    }
  }
}

// Reals that a record meets and that stress it: coordinates, ties of d
// decimals and their neighbours, carries into a new digit, floats, huge and
// not finite values.
double RANDOM_REAL(std::mt19937_64& g, int d) {
  // Cases 0 to 4 each come up in one ninth of draws. The default, which covers remainders 5 to 8,
  // takes four ninths and gives ordinary fractions times 10^0 to 10^5.
  switch (g() % 9) {
    case 0: return TIE(g, d, 2 + static_cast<int>(g() % 51));
    case 1: return std::nextafter(TIE(g, d, 2 + static_cast<int>(g() % 51)), (g() & 1) ? HUGE_VAL : -HUGE_VAL);
    // A carry boundary 10^p minus half a unit, moved one double up or toward zero.
    case 2: {
      const double x = std::pow(10.0, static_cast<double>(g() % 8)) - 0.5 / std::pow(10.0, d);
      const double y = std::nextafter(x, (g() & 1) ? HUGE_VAL : 0.0);
      return (g() & 1) ? -y : y;
    }
    case 3: return static_cast<float>(RANDOM_DOUBLE(g));
    case 4: {
      // 9007199254740993.0 is not a double; the literal rounds to 2^53.
      const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                 1e300, -5e-324, 9007199254740993.0};
      return specials[g() % std::size(specials)];
    }
    default: {
      // A fraction in [0, 1) scaled by a power of ten below 10^6, with a random sign.
      const double x = std::ldexp(static_cast<double>(g() >> 11), -53) * std::pow(10.0, static_cast<double>(g() % 6));
      return (g() & 1) ? -x : x;
    }
  }
}

// Compares two texts of records and names the first record that differs.
void EXPECT_SAME_RECORDS(const std::string& got, const std::string& want, const char* what) {
  if (got == want) return;
  // k is the first differing offset. The texts agree before it, so the same line start is valid in
  // both.
  std::size_t k = 0;
  while (k < got.size() && k < want.size() && got[k] == want[k]) ++k;
  // The line start is just after the last '\n' before k. When k is 0, or there is no earlier '\n',
  // it is 0.
  const std::size_t before = k == 0 ? std::string::npos : want.rfind('\n', k - 1);
  const std::size_t line = before == std::string::npos ? 0 : before + 1;
  ADD_FAILURE() << what << ": first difference in the record\n  got  ["
                << got.substr(line, got.find('\n', line) - line) << "]\n  want ["
                << want.substr(line, want.find('\n', line) - line) << "]";
}
}  // namespace

// Each field of the compile-time writer against the exact path: the same
// value in fields of every width, so shortcuts, long paths and asterisks meet.
TEST(FixedRecord, FieldsMatchTheExactPathsOnMillionsOfValues) {
  // Each round checks 60000 Fw.d records and then 60000 Iw records.
  std::mt19937_64 g(20240612);
  OUTPUT_CHANNEL ch;
  for (int round = 0; round < 4; ++round) {
    OPEN_MEMORY_OUTPUT(ch, false);
    std::string want;
    for (int k = 0; k < 60000; ++k) {
      // d for the tie generator is drawn independently of each field's own decimals, so a tie of
      // one precision is a near-tie in fields of other precisions.
      const double x = RANDOM_REAL(g, static_cast<int>(g() % 16));
      WRITE_EVERYWHERE<FIXED_SHAPES>(ch, x);
      want += EXACT_RECORD(FIXED_SHAPES, x, 0);
    }
    EXPECT_SAME_RECORDS(ch.memory, want, "Fw.d fields");
    OPEN_MEMORY_OUTPUT(ch, false);
    want.clear();
    for (int k = 0; k < 60000; ++k) {
      const std::int32_t i = RANDOM_INT(g);
      WRITE_EVERYWHERE<INTEGER_WIDTHS>(ch, i);
      want += EXACT_RECORD(INTEGER_WIDTHS, 0, i);
    }
    EXPECT_SAME_RECORDS(ch.memory, want, "Iw fields");
  }
}

// Every short integer in every width, and every whole part of up to four
// digits with decimals that carry or not: each table entry and column is met.
TEST(FixedRecord, EveryShortIntegerAndWholePart) {
  OUTPUT_CHANNEL ch;
  OPEN_MEMORY_OUTPUT(ch, false);
  std::string want;
  // 200001 integers in each of I1 to I12, including every 5- and 6-digit value that overflows the
  // narrow fields.
  for (std::int32_t i = -100000; i <= 100000; ++i) {
    WRITE_EVERYWHERE<INTEGER_WIDTHS>(ch, i);
    want += EXACT_RECORD(INTEGER_WIDTHS, 0, i);
  }
  EXPECT_SAME_RECORDS(ch.memory, want, "Iw fields");
  OPEN_MEMORY_OUTPUT(ch, false);
  want.clear();
  // 0.99999999999 carries into the next whole digit in every field with up to 10 decimals. For
  // example, F7.4 of 41.99999999999 gives 42.0000, while F25.15 keeps its digits.
  for (std::int32_t i = -10000; i <= 10000; ++i)
    for (double frac : {0.0, 0.3, 0.99999999999}) {
      // The fraction takes the integer's sign, so -3 gives -3.3, not -2.7.
      const double x = i < 0 ? i - frac : i + frac;
      WRITE_EVERYWHERE<FIXED_SHAPES>(ch, x);
      want += EXACT_RECORD(FIXED_SHAPES, x, 0);
    }
  EXPECT_SAME_RECORDS(ch.memory, want, "Fw.d fields");
}

// Whole records, also written into blocks of room, against WRITE_RECORD.
TEST(FixedRecord, RecordsAndBlocksMatchWriteRecord) {
  std::mt19937_64 g(5);
  const std::string texts[] = {"", "O", "Si", "Xyz", "Longer text"};
  for (bool crlf : {false, true}) {
    // fixed gets WRITE_FIXED_RECORD, blocks gets records put into reserved room, and general gets
    // WRITE_RECORD, which is the reference.
    OUTPUT_CHANNEL fixed, blocks, general;
    OPEN_MEMORY_OUTPUT(fixed, crlf);
    OPEN_MEMORY_OUTPUT(blocks, crlf);
    OPEN_MEMORY_OUTPUT(general, crlf);
    for (int done = 0; done < 20000;) {
      // Block sizes range from 1 to 700 records and are capped at what remains of the 20000.
      const int n = std::min(static_cast<int>(1 + g() % 700), 20000 - done);  // several blocks, and single records
      // Room for n records of at most CARTESIAN_LINE.widest columns each. Every PUT_FIXED_RECORD
      // returns the position after its record.
      char* at = RECORD_ROOM(blocks, CARTESIAN_LINE.widest, n);
      for (int j = 0; j < n; ++j) {
        // The remainders keep the last three integers within ±999, ±99 and ±9.
        const std::int32_t i[4] = {RANDOM_INT(g), RANDOM_INT(g) % 1000, RANDOM_INT(g) % 100, RANDOM_INT(g) % 10};
        const double x[6] = {RANDOM_REAL(g, 5), RANDOM_REAL(g, 5), RANDOM_REAL(g, 5),
                             RANDOM_REAL(g, 5), RANDOM_REAL(g, 5), RANDOM_REAL(g, 5)};
        WRITE_FIXED_RECORD<CARTESIAN_LINE>(fixed, i[0], x[0], x[1], x[2], x[3], x[4], x[5], i[1], i[2], i[3]);
        // Only the Cartesian record goes into the blocks, while fixed and general also get the two
        // records below.
        at = PUT_FIXED_RECORD<CARTESIAN_LINE>(at, blocks, i[0], x[0], x[1], x[2], x[3], x[4], x[5], i[1], i[2], i[3]);
        WRITE_RECORD(general, CARTESIAN_LINE, {i[0], x[0], x[1], x[2], x[3], x[4], x[5], i[1], i[2], i[3]});
        const std::string_view a = texts[g() % 5], b = texts[g() % 5], c = texts[g() % 5];
        const float f = static_cast<float>(RANDOM_REAL(g, 4));
        WRITE_FIXED_RECORD<MIXED_LINE>(fixed, a, f, i[1], b, i[2], c);
        WRITE_RECORD(general, MIXED_LINE, {a, f, i[1], b, i[2], c});
        WRITE_FIXED_RECORD<AVERAGE_ATOM_LINE>(fixed, i[0], b, x[3], x[4], x[5], i[1], i[2], i[3], i[0]);
        WRITE_RECORD(general, AVERAGE_ATOM_LINE, {i[0], b, x[3], x[4], x[5], i[1], i[2], i[3], i[0]});
      }
      END_RECORD_ROOM(blocks);
      // After END_RECORD_ROOM, the memory must end exactly where the last record ended, with no
      // unused reserved room left.
      EXPECT_EQ(at, blocks.memory.data() + blocks.memory.size()) << "the room was not filled exactly";
      done += n;
    }
    EXPECT_SAME_RECORDS(fixed.memory, general.memory, crlf ? "records, CR LF" : "records, LF");
    // The blocks hold the Cartesian lines alone: every third line of the general text.
    std::string cartesian;
    std::istringstream lines(general.memory);
    std::string line;
    for (int k = 0; std::getline(lines, line); ++k)
      if (k % 3 == 0) cartesian += line + "\n";
    EXPECT_SAME_RECORDS(blocks.memory, cartesian, "blocks of room");
  }
}

// Neighbouring Fw.d fields go through the pair path two values at a time.
// Every ordered pair of hard values in every pair position of records of
// several shapes: one value may need the exact path while the other does
// not; values rounding to zero with a sign; carries into a new whole digit,
// fitting or not; every whole-part length; ties of the field's decimals and
// the doubles beside them; what is not finite or too large.
constexpr LAYOUT PAIR_SHAPES{"(F11.5, F10.5, F4.1, F5.2, F7.4, F9.4, F16.2, F12.3, F12.5, F11.7, I5)"};
// In CARTESIAN_LINE, field 0 is I3, fields 1-3 are F11.5 and fields 4-6 are F10.5. The pairs are
// therefore (1,2), (3,4) and (5,6), and (3,4) joins an F11.5 with an F10.5.
static_assert(record_fields::PAIRS_WITH_NEXT(CARTESIAN_LINE, 1) && record_fields::PAIRS_WITH_NEXT(CARTESIAN_LINE, 3) &&
              record_fields::PAIRS_WITH_NEXT(CARTESIAN_LINE, 5));
static_assert(record_fields::PAIRS_WITH_NEXT(PAIR_SHAPES, 0) && record_fields::PAIRS_WITH_NEXT(PAIR_SHAPES, 2) &&
              record_fields::PAIRS_WITH_NEXT(PAIR_SHAPES, 4) && record_fields::PAIRS_WITH_NEXT(PAIR_SHAPES, 6) &&
              record_fields::PAIRS_WITH_NEXT(PAIR_SHAPES, 8));
TEST(FixedRecord, PairsOfFieldsMatchTheExactPath) {
  std::mt19937_64 g(99);
  // At 5 decimals, 4e-6 and -4.9e-6 round to zero with no minus, while -5.1e-6 gives -0.00001.
  std::vector<double> hard = {0.0, -0.0, 4e-6, -4e-6, -4.9e-6, -5.1e-6, 5e-324, -5e-324, 0.5, -0.5, 0.05, -0.05,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                              1e300, -1e300, 4503599627370496.0, 1e9, -1e8};
  // Whole parts from 0 to 9 digits, so 123456789 plus a fraction overflows most of the narrow
  // shapes.
  for (double whole : {0.0, 7.0, 42.0, 123.0, 4567.0, 99999.0, 123456789.0})
    for (double frac : {0.0, 0.1234567891, 0.5, 0.99999})
      hard.insert(hard.end(), {whole + frac, -(whole + frac)});
  // Just below 10^p less half a unit of d decimals: the carry makes a new digit.
  for (int d : {1, 2, 3, 4, 5, 7, 8})
    for (int p = 0; p <= 9; ++p) {
      // For each d and p, 5 doubles starting 2 below 10^p minus half a unit, straddling the carry
      // into a new digit.
      double x = std::pow(10.0, p) - 0.5 / std::pow(10.0, d);
      for (int k = 0; k < 2; ++k) x = std::nextafter(x, 0.0);
      for (int k = 0; k < 5; ++k, x = std::nextafter(x, HUGE_VAL)) hard.insert(hard.end(), {x, -x});
    }
  for (int d : {1, 2, 3, 4, 5, 7, 8})
    for (int bits : {3, 20, 30, 40})
      for (int k = 0; k < 3; ++k) {
        const double t = TIE(g, d, bits);
        hard.insert(hard.end(), {t, std::nextafter(t, 0.0), std::nextafter(t, HUGE_VAL)});
      }
  // 21 fixed values, 56 whole-plus-fraction, 700 carries and 252 ties make 1029 hard values; the
  // 40 random ones bring this to 1069. That is 1,142,761 ordered pairs.
  std::vector<double> values = hard;
  for (int k = 0; k < 40; ++k) values.push_back(RANDOM_REAL(g, 5));  // the easy kind beside the hard

  OUTPUT_CHANNEL fixed, general;
  OPEN_MEMORY_OUTPUT(fixed, false);
  OPEN_MEMORY_OUTPUT(general, false);
  std::string exact;
  for (double a : values)
    for (double b : values) {
      // a and b alternate, so every pair of neighbouring Fw.d fields receives (a, b).
      WRITE_FIXED_RECORD<CARTESIAN_LINE>(fixed, 1, a, b, a, b, a, b, 2, 3, 4);
      WRITE_RECORD(general, CARTESIAN_LINE, {1, a, b, a, b, a, b, 2, 3, 4});
      WRITE_FIXED_RECORD<PAIR_SHAPES>(fixed, a, b, a, b, a, b, a, b, a, b, 7);
      // "  1" is I3 of 1, and "  2  3  4" is the three trailing I3 fields.
      exact += "  1";
      const double cartesian[6] = {a, b, a, b, a, b};
      for (int j = 0; j < 6; ++j) {
        char buf[16];
        FORMAT_FWD_EXACT(buf, j < 3 ? 11 : 10, 5, cartesian[j]);
        exact.append(buf, j < 3 ? 11 : 10);
      }
      exact += "  2  3  4\n";
      // The 10 Fw.d fields of PAIR_SHAPES take a at even positions and b at odd ones; "    7" is
      // the final I5.
      for (int k = 0; k < 10; ++k) {
        const FIELD& f = PAIR_SHAPES.fields[k];
        char buf[32];
        FORMAT_FWD_EXACT(buf, f.w, f.d, k % 2 == 0 ? a : b);
        exact.append(buf, f.w);
      }
      exact += "    7\n";
      WRITE_RECORD(general, PAIR_SHAPES, {a, b, a, b, a, b, a, b, a, b, 7});
    }
  EXPECT_SAME_RECORDS(fixed.memory, general.memory, "pairs against WRITE_RECORD");
  EXPECT_SAME_RECORDS(fixed.memory, exact, "pairs against the exact path");
}

#if defined(__SSE2__)
// The pair path's four digits from 16-bit lanes over their whole domain:
// every x from 0 to 9999, in each half of the register.
TEST(FixedRecord, FourDigitsOfEveryValueBelowTenThousand) {
  for (int x = 0; x < 10000; ++x) {
    const int y = 9999 - x;
    // 4·9999 = 39996 does not fit a short. The conversion keeps the low 16 bits, so the unsigned
    // lane reads 39996.
    const short x4 = static_cast<short>(4 * x), y4 = static_cast<short>(4 * y);
    alignas(16) std::uint16_t lanes[8];
    // _mm_set_epi16 lists lanes from highest to lowest, so x4 fills lanes 0-3 and y4 fills lanes
    // 4-7. Each lane is expected to hold one digit, thousands first.
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                    record_fields::FOUR_DIGITS_EACH(_mm_set_epi16(y4, y4, y4, y4, x4, x4, x4, x4)));
    // y = 9999 - x, so both halves of the register see the full range of values in opposite order.
    const int digits[8] = {x / 1000, x / 100 % 10, x / 10 % 10, x % 10, y / 1000, y / 100 % 10, y / 10 % 10, y % 10};
    for (int j = 0; j < 8; ++j) ASSERT_EQ(lanes[j], digits[j]) << "x " << x << ", lane " << j;
  }
}
#endif

TEST(FixedRecord, ClosedChannelIsAnErrorReport) {
  OUTPUT_CHANNEL ch;
  // The channel's name must appear in the error text.
  OPEN_MEMORY_OUTPUT(ch, false, "table.txt");
  CLOSE_OUTPUT(ch);
  ::testing::internal::CaptureStderr();
  // Both writing a record and reserving room on a closed channel must end the run with RUN_END.
  EXPECT_THROW(WRITE_FIXED_RECORD<CARTESIAN_LINE>(ch, 1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0), RUN_END);
  EXPECT_THROW(RECORD_ROOM(ch, CARTESIAN_LINE.widest, 3), RUN_END);
  // The captured standard error must name the channel given when it was opened.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("table.txt"), std::string::npos);
}

TEST(WriteRecord, ValueOfTheWrongKindIsAnErrorReport) {
  OUTPUT_CHANNEL ch;
  OPEN_MEMORY_OUTPUT(ch, false, "table.txt");
  // Text, double and float are each given to an I4 field.
  const std::vector<std::vector<VALUE>> cases = {{"x"}, {1.5}, {1.5f}};
  for (const auto& v : cases) {
    try {
      WRITE_RECORD(ch, THREE_INTS, std::span<const VALUE>(v));
      ADD_FAILURE() << "no error report";
    } catch (const RUN_END& e) {
      EXPECT_EQ(e.status, EXIT_ERROR);
    }
  }
  try {
    // An integer given to an A4 field must also end the run with an error status.
    WRITE_RECORD(ch, TEXTS, {3});
    ADD_FAILURE() << "no error report";
  } catch (const RUN_END& e) {
    EXPECT_EQ(e.status, EXIT_ERROR);
  }
}

// ------------------------------------------------------------ free-format lines

TEST(FreeReal, FormsOfTheFifteenColumns) {
  const float inf = std::numeric_limits<float>::infinity();
  struct CASE {
    float v;
    const char* want;
  };
  // -0.0025f prints as -2.4999999E-03 because the float lies just below -0.0025. 12345678 has 8
  // whole digits, so it takes the E form. 0.99999994f rounds to 9.999999e-01 and stays in the
  // fixed form.
  const std::vector<CASE> cases = {
      {0.0f, "  0.0000000E+00"}, {-0.0f, "  0.0000000E+00"}, {1e7f, "  1.0000000E+07"},
      {-0.0025f, " -2.4999999E-03"}, {0.00001f, "  9.9999997E-06"}, {0.09999999f, "  9.9999987E-02"},
      {1.0f, "   1.000000    "}, {0.5f, "  0.5000000    "}, {-0.1f, " -0.1000000    "},
      {0.1f, "  0.1000000    "}, {12.5f, "   12.50000    "}, {123.456f, "   123.4560    "},
      {1234567.0f, "   1234567.    "}, {-1.0f, "  -1.000000    "}, {9999999.0f, "   9999999.    "},
      {-9999999.0f, "  -9999999.    "}, {0.099999994f, "  9.9999994E-02"},  // the float just below 0.1
      {0.99999994f, "  0.9999999    "}, {9.9999995e-33f, "  9.9999995E-33"}, {3.4028235e38f, "  3.4028235E+38"}, {1e-45f, "  1.4012985E-45"},
      {-3.4028235e38f, " -3.4028235E+38"}, {12345678.0f, "  1.2345678E+07"},
      {std::numeric_limits<float>::quiet_NaN(), " NaN           "},
      {-std::numeric_limits<float>::quiet_NaN(), " NaN           "},
      {inf, " Infinity      "}, {-inf, " -Infinity     "},
  };
  for (const CASE& c : cases) EXPECT_EQ(FREE_REAL(c.v), c.want) << std::hexfloat << c.v;
}

TEST(FreeReal, MatchesPrintfOnRandomValues) {
  // The near-0.1 and near-10^7 ranges straddle the switch between the two forms.
  std::mt19937 g(99);
  std::uniform_real_distribution<float> near_tenth(0.0999f, 0.1001f);
  std::uniform_real_distribution<float> near_ten_million(9.99e6f, 1.001e7f);
  std::uniform_real_distribution<float> near_one(0.9999f, 1.0001f);
  int bad = 0;
  for (int k = 0; k < 2000000 && bad < 10; ++k) {
    float f;
    switch (k % 4) {
      case 0: {
        // Random bit patterns reach subnormals and every exponent; non-finite patterns are
        // skipped.
        std::uint32_t bits = g();
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f)) continue;
        break;
      }
      case 1: f = near_tenth(g); break;
      case 2: f = near_ten_million(g); break;
      // Values near 1 scaled by 2^-30 to 2^29 cross the point where digits move from after the
      // point to before it.
      default: f = near_one(g) * std::ldexp(1.0f, static_cast<int>(g() % 60) - 30); break;
    }
    // The sign is flipped at random for every kind of value.
    if (g() & 1) f = -f;
    std::string want = PRINTF_FREE_REAL(f);
    if (FREE_REAL(f) != want) {
      ++bad;
      ADD_FAILURE() << std::hexfloat << f << ": got [" << FREE_REAL(f) << "] want [" << want << "]";
    }
  }
}

TEST(FreeLine, ItemsBlanksAndContinuation) {
  // A line holds at most 80 columns. " Reading configuration file " is 28 columns, so a
  // 52-character name fills exactly 80, while a 53-character name moves to a new line with its own
  // leading blank.
  const std::string name46(46, 'n');
  const std::string file52 = name46 + ".rmc6f";
  const std::string file53 = std::string(47, 'n') + ".rmc6f";
  const std::string file80(80, 'f');
  const std::string file86 = std::string(80, 'g') + ".rmc6f";
  const std::string text79(79, 't');
  const std::string text70(70, 'u');
  const std::string I12_1 = B(11) + "1";
  struct CASE {
    const char* what;
    std::vector<FREE_ITEM> items;
    std::string want;
  };
  auto ints = [](int n) {
    std::vector<FREE_ITEM> v;
    for (int k = 1; k <= n; ++k) v.push_back(k);
    return v;
  };
  // Integers take 12 columns each, six to a 72-column line. A line break follows every sixth
  // integer except the last.
  auto int_lines = [](int n) {
    std::string s;
    for (int k = 1; k <= n; ++k) {
      char f[16];
      std::snprintf(f, sizeof f, "%12d", k);
      s += f;
      if (k % 6 == 0 && k < n) s += "\n";
    }
    return s;
  };
  // Worked limits: six integers (72 columns) plus " 1234567" (8) make 80 and fit, while "
  // 12345678" makes 81 and moves. A text that alone exceeds 79 characters is split into
  // 79-character pieces, each after a blank. A 70-character text plus a 12-column number would
  // reach 83 columns, so the number starts a new line.
  const std::vector<CASE> cases = {
      {"no items", {}, " "},
      {"one text", {"abc"}, " abc"},
      {"a text keeps its trailing blanks", {"O "}, " O "},
      {"an empty text takes the pending blank", {""}, " "},
      {"two integers", {1, 48}, B(11) + "1" + B(10) + "48"},
      {"six integers fill 72 columns", ints(6), int_lines(6)},
      {"seven integers take two lines", ints(7), int_lines(7)},
      {"thirteen integers take three lines", ints(13), int_lines(13)},
      {"two texts touch", {"ab", "cd"}, " abcd"},
      {"a text after a number", {5, "ab"}, B(11) + "5 ab"},
      {"a number after a text", {"ab", 5}, " ab" + B(11) + "5"},
      {"reals and integers", {1.0f, 2, -0.5f}, "   1.000000    " + B(11) + "2 -0.5000000    "},
      {"five reals fill 75 columns, the sixth goes on", std::vector<FREE_ITEM>(6, FREE_ITEM(1.0f)),
       [] {
         std::string s;
         for (int k = 0; k < 5; ++k) s += "   1.000000    ";
         return s + "\n   1.000000    ";
       }()},
      {"reader line: 46-character name stays", {"Reading configuration file ", std::string_view(file52)},
       " Reading configuration file " + file52},
      {"reader line: 47-character name moves", {"Reading configuration file ", std::string_view(file53)},
       " Reading configuration file \n " + file53},
      {"reader line: 80-character file name", {"Reading configuration file ", std::string_view(file80)},
       " Reading configuration file \n " + file80.substr(0, 79) + "\n " + file80.substr(79)},
      {"reader line: 86-character file name", {"Reading configuration file ", std::string_view(file86)},
       " Reading configuration file \n " + file86.substr(0, 79) + "\n " + file86.substr(79)},
      {"79 characters fill a line; the next text moves", {std::string_view(text79), "a"}, " " + text79 + "\n a"},
      {"a number that no longer fits", {std::string_view(text70), 3}, " " + text70 + "\n" + B(11) + "3"},
      {"a text after six integers that fits", [&] {
         auto v = ints(6);
         v.push_back("1234567");
         return v;
       }(), int_lines(6) + " 1234567"},
      {"a text after six integers that does not fit", [&] {
         auto v = ints(6);
         v.push_back("12345678");
         return v;
       }(), int_lines(6) + "\n 12345678"},
      {"a long text after a number goes on a new line in pieces", {1, std::string_view(file86)},
       I12_1 + "\n " + file86.substr(0, 79) + "\n " + file86.substr(79)},
  };
  for (const CASE& c : cases) {
    OUTPUT_CHANNEL ch;
    OPEN_MEMORY_OUTPUT(ch, false);
    WRITE_FREE_LINE(ch, std::span<const FREE_ITEM>(c.items));
    // The writer ends the last line itself, so even "no items" is one line holding a blank.
    EXPECT_EQ(ch.memory, c.want + "\n") << c.what;
    std::istringstream lines(ch.memory);
    // No line may exceed 80 characters, whether it was moved or split.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << c.what;
  }
}

TEST(FreeLine, IntegersOnlyMatchTheItemLine) {
  std::vector<std::int32_t> v;
  // The values run from -9000000 to 14456773, and INT32_MIN is added as the longest. Every one
  // fits in 12 columns.
  for (int k = 0; k < 20; ++k) v.push_back(k * 1234567 - 9000000);
  v.push_back(std::numeric_limits<std::int32_t>::min());
  for (std::size_t n : {0, 1, 5, 6, 7, 12, 13, 21}) {
    OUTPUT_CHANNEL a, b;
    OPEN_MEMORY_OUTPUT(a, true);
    OPEN_MEMORY_OUTPUT(b, true);
    // Each int32 becomes an integer item, so both writers receive the same n values.
    std::vector<FREE_ITEM> items(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
    WRITE_FREE_LINE(a, std::span<const FREE_ITEM>(items));
    WRITE_FREE_INTEGERS(b, v.data(), static_cast<std::int64_t>(n));
    EXPECT_EQ(a.memory, b.memory) << n;
    std::size_t lines = 0;
    for (char c : b.memory) lines += c == '\n';
    // Zero items still give one line; otherwise there are ceil(n/6) lines. For example, 13 gives 3
    // and 21 gives 4. With CR LF, each line still ends in '\n', so counting '\n' counts lines.
    EXPECT_EQ(lines, n == 0 ? 1 : (n + 5) / 6) << n;
  }
}
