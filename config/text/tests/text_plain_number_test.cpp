// The plain-number scanners against std::from_chars: every token they take
// must give the same bits, and they must take exactly the tokens of the
// free-format number forms that from_chars reads whole. Random tokens by the
// million, and tokens at the edges of the fast paths (2^53, 10^22, halfway
// points between doubles, leading zeros, overflow, underflow).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "config/text/text_input.h"

namespace {

// The free-format number forms, told by character sets: an optional sign,
// digits with at most one point (one digit at least), and for a real an
// optional exponent E or e with an optional sign and digits.
constexpr std::string_view DIGITS = "0123456789";

std::string_view WITHOUT_SIGN(std::string_view t) {
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  return t;
}

bool INT_FORM(std::string_view t) {
  t = WITHOUT_SIGN(t);
  return !t.empty() && t.find_first_not_of(DIGITS) == std::string_view::npos;
}

bool REAL_FORM(std::string_view t) {
  const std::size_t e = t.find_first_of("eE");
  const std::string_view mantissa = WITHOUT_SIGN(t.substr(0, e));
  if (mantissa.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  if (mantissa.find('.') != mantissa.rfind('.') || mantissa.find_first_of(DIGITS) == std::string_view::npos) return false;
  return e == std::string_view::npos || INT_FORM(t.substr(e + 1));
}

// What std::from_chars makes of the whole token (a leading plus taken off, as
// free-format reading does); false when it stops early or is out of range.
bool WHOLE_FROM_CHARS(const std::string& t, double& v) {
  const char* p = t.data() + (!t.empty() && t[0] == '+');
  const char* e = t.data() + t.size();
  const std::from_chars_result r = std::from_chars(p, e, v, std::chars_format::general);
  return r.ec == std::errc{} && r.ptr == e;
}
bool WHOLE_FROM_CHARS(const std::string& t, std::int32_t& v) {
  const char* p = t.data() + (!t.empty() && t[0] == '+');
  const char* e = t.data() + t.size();
  const std::from_chars_result r = std::from_chars(p, e, v);
  return r.ec == std::errc{} && r.ptr == e;
}

// Checks one token as a real, alone and followed by a blank; returns whether
// the scanner took it.
bool CHECK_REAL(const std::string& token) {
  double expected = 0;
  const bool takes = REAL_FORM(token) && WHOLE_FROM_CHARS(token, expected);
  const std::string text = token + " x";
  double got = -7.25;
  const char* end = SCAN_PLAIN_REAL(text.data(), text.data() + token.size(), got);
  EXPECT_EQ(end != nullptr, takes) << "[" << token << "]";
  const char* end_at_blank = SCAN_PLAIN_REAL(text.data(), text.data() + text.size(), got);
  EXPECT_EQ(end_at_blank != nullptr, takes) << "[" << token << "] before a blank";
  if (takes && end != nullptr && end_at_blank != nullptr) {
    EXPECT_EQ(end, text.data() + token.size()) << token;
    EXPECT_EQ(end_at_blank, end) << token;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << "[" << token << "] gave " << got << ", from_chars " << expected;
  }
  return takes;
}

bool CHECK_INT(const std::string& token) {
  std::int32_t expected = 0;
  const bool takes = INT_FORM(token) && WHOLE_FROM_CHARS(token, expected);
  const std::string text = token + " 9";
  std::int32_t got = -7;
  const char* end = SCAN_PLAIN_INT(text.data(), text.data() + text.size(), got);
  EXPECT_EQ(end != nullptr, takes) << "[" << token << "]";
  if (takes && end != nullptr) {
    EXPECT_EQ(end, text.data() + token.size()) << token;
    EXPECT_EQ(got, expected) << token;
  }
  return takes;
}

TEST(PlainReal, EdgesOfTheFastPathAgreeWithFromChars) {
  const std::vector<std::string> taken = {
      "0", "-0", "+0", "0.0", "-0.0", ".5", "-.5", "+.5", "5.", "-5.", "0.974645", "1.000000", "-0.001234",
      "007", "000000000000000000000000000001.5", "0.000000000000000000000000000000001",
      "9007199254740992", "9007199254740993", "9007199254740994", "9007199254740995",  // around 2^53
      "900719925474099.3", "0.9007199254740993", "9007199254740993e-22", "9007199254740991e22",
      "1e22", "1e23", "1e-22", "1e-23", "123456789e22", "4.5e15", "1234567890123456789", "12345678901234567890",
      "0.1", "0.2", "0.3", "2.5", "1.35", "0.95", "1.7976931348623157e308", "2.2250738585072014e-308",
      "4.9406564584124654e-324",
      "1.5E3", "1.5e+03", "-1.5e-03", "12345678.12345678", "99999999.99999999", "0.12345678", "1234567.",
      "17976931348623157e292", "0.000001", "123456.7", "8.5", "-12.345678"};
  for (const std::string& t : taken) EXPECT_TRUE(CHECK_REAL(t)) << t;
  const std::vector<std::string> refused = {
      "", "+", "-", ".", "-.", "e5", ".e5", "1e", "1e+", "1.2.3", "1..2", "--1", "+-1", "1-", "inf", "nan",
      "0x10", "1,5", "1/2", "1d5", "1e5.5", "1e309", "-1e309", std::string("1").append(400, '0')};
  for (const std::string& t : refused) EXPECT_FALSE(CHECK_REAL(t)) << t;
  // Underflow: taken or not as std::from_chars decides, with its bits.
  for (const std::string t : {"2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "0e999999", "-1e-400"})
    CHECK_REAL(t);
}

// Decimal strings near the halfway point between two neighbouring doubles: the
// long double mean of two doubles is exact, and 21 to 25 significant digits of
// it land on either side of the tie or on it.
TEST(PlainReal, HalfwayPointsAgreeWithFromChars) {
  std::mt19937_64 random(20240611);
  char text[64];
  for (int k = 0; k < 200000; ++k) {
    const double a = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 150);
    const double b = std::nextafter(a, 2 * a + 1);
    const long double mid = (static_cast<long double>(a) + static_cast<long double>(b)) / 2;
    std::snprintf(text, sizeof text, "%.*Le", 20 + static_cast<int>(random() % 5), mid);
    CHECK_REAL(text);
    std::snprintf(text, sizeof text, "%.17g", a);
    CHECK_REAL(text);
    std::snprintf(text, sizeof text, "%.16f", a * 1e-10);
    CHECK_REAL(text);
  }
}

// Random tokens: digits, at most one point, signs and exponents, leading and
// trailing zeros, and now and then a character that makes them no number.
std::string RANDOM_REAL_TOKEN(std::mt19937_64& random) {
  static const char ODD[] = "+-.eE,x/*\t'";
  std::string t;
  const int form = static_cast<int>(random() % 8);
  if (random() % 4 == 0) t += random() % 2 ? '-' : '+';
  const int whole = static_cast<int>(random() % (form == 0 ? 22 : 10));
  const int zeros = random() % 5 == 0 ? static_cast<int>(random() % 12) : 0;
  t.append(static_cast<std::size_t>(zeros), '0');
  for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + random() % 10);
  if (form != 1) {
    t += '.';
    const int fraction = static_cast<int>(random() % (form == 2 ? 24 : 10));
    for (int k = 0; k < fraction; ++k) t += static_cast<char>('0' + random() % 10);
  }
  if (form >= 6) {
    t += random() % 2 ? 'e' : 'E';
    if (random() % 2) t += random() % 2 ? '-' : '+';
    const int digits = static_cast<int>(1 + random() % (random() % 8 == 0 ? 5 : 2));
    for (int k = 0; k < digits; ++k) t += static_cast<char>('0' + random() % 10);
  }
  if (random() % 16 == 0) t.insert(random() % (t.size() + 1), 1, ODD[random() % (sizeof ODD - 1)]);
  return t;
}

TEST(PlainReal, MillionsOfRandomTokensAgreeWithFromChars) {
  std::mt19937_64 random(7);
  int taken = 0;
  const int TOKENS = 2000000;
  for (int k = 0; k < TOKENS; ++k) {
    taken += CHECK_REAL(RANDOM_REAL_TOKEN(random));
    if (::testing::Test::HasFailure()) break;  // one token's report is enough
  }
  EXPECT_GT(taken, TOKENS / 2);  // the generator makes mostly numbers
}

TEST(PlainInt, EdgesOf32BitsAndRandomTokensAgreeWithFromChars) {
  const std::vector<std::string> taken = {"0", "-0", "+0", "7", "+7", "-7", "2147483647", "-2147483648",
                                          "+2147483647", "0000000000000000000002147483647", "-000000000000012"};
  for (const std::string& t : taken) EXPECT_TRUE(CHECK_INT(t)) << t;
  const std::vector<std::string> refused = {"", "+", "-", "2147483648", "-2147483649", "99999999999",
                                            "10000000000", "1.0", "1e3", "1,0", "--1", "+-1", "x1", "1x"};
  for (const std::string& t : refused) EXPECT_FALSE(CHECK_INT(t)) << t;

  std::mt19937_64 random(11);
  for (int k = 0; k < 1000000 && !::testing::Test::HasFailure(); ++k) {
    std::string t;
    if (random() % 3 == 0) t += random() % 2 ? '-' : '+';
    const int digits = static_cast<int>(random() % 13);
    for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + random() % 10);
    if (random() % 20 == 0) t.insert(random() % (t.size() + 1), 1, "-+.x,"[random() % 5]);
    CHECK_INT(t);
  }
}

}  // namespace
