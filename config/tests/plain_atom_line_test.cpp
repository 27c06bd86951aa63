// The fast parse of plain atom lines against the general parse: whatever line
// the fast parse takes, it must give what the general parse gives, bit for
// bit; the lines it refuses go to the general parse, which decides. Random
// lines by the hundred thousand, valid and malformed, and a table of lines at
// the edges: word bounds, labels, signs and points, column 132, long numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/atom_block.h"
#include "config/text/text_input.h"

namespace {

// The line in memory followed by exactly INPUT_SLACK bytes of digits, points
// and blanks, as NEXT_LINE leaves a line: the fast parse must not take them in,
// and the sanitizer build reports any read past them.
struct LINE_IN_MEMORY {
  std::unique_ptr<char[]> bytes;
  std::size_t size;
  explicit LINE_IN_MEMORY(const std::string& line)
      : bytes(new char[line.size() + INPUT_SLACK]), size(line.size()) {
    line.copy(bytes.get(), line.size());
    for (std::size_t k = 0; k < INPUT_SLACK; ++k) bytes[size + k] = "7.1 5"[k % 5];
  }
  std::string_view view() const { return {bytes.get(), size}; }
};

std::string DESCRIBE(const ATOM_LINE& A) {
  char text[256];
  std::snprintf(text, sizeof text, "number %d symbol [%c%c] label %d f %a %a %a ints(%d) %d %d %d %d", A.NUMBER,
                A.ELEMENT[0], A.ELEMENT[1], A.LABEL, A.F[0], A.F[1], A.F[2], A.NTRAILING, A.TRAILING_INTS(1),
                A.TRAILING_INTS(2), A.TRAILING_INTS(3), A.TRAILING_INTS(4));
  return text;
}

// The values the parse gives: trailing integers past NTRAILING mean nothing.
bool SAME_VALUES(const ATOM_LINE& x, const ATOM_LINE& y) {
  if (x.NUMBER != y.NUMBER || x.ELEMENT != y.ELEMENT || x.LABEL != y.LABEL || x.NTRAILING != y.NTRAILING) return false;
  for (int j = 0; j < 3; ++j)
    if (std::bit_cast<std::uint64_t>(x.F[j]) != std::bit_cast<std::uint64_t>(y.F[j])) return false;
  for (int k = 1; k <= x.NTRAILING; ++k)
    if (x.TRAILING_INTS(k) != y.TRAILING_INTS(k)) return false;
  return true;
}

// Parses the line both ways, the fast way twice (the second time its shape is
// already known); returns whether the fast parse took it.
bool COMPARE_PARSES(const std::string& line, std::int64_t i) {
  const LINE_IN_MEMORY text(line);
  ATOM_LINE general;
  const bool valid = PARSE_ATOM_LINE(text.view(), i, general);
  bool taken = false;
  for (int pass = 0; pass < 2; ++pass) {
    ATOM_LINE fast;
    const bool took = PARSE_PLAIN_ATOM_LINE(text.view(), i, fast);
    if (!took) continue;
    taken = true;
    EXPECT_TRUE(valid) << "the fast parse took a malformed line: [" << line << "]";
    if (valid) {
      EXPECT_TRUE(SAME_VALUES(fast, general))
          << "[" << line << "]\n fast    " << DESCRIBE(fast) << "\n general " << DESCRIBE(general);
    }
  }
  return taken;
}

TEST(PlainAtomLine, LinesAtTheEdgesParseAsTheGeneralParseDoes) {
  struct CASE {
    std::string line;
    bool plain;  // the fast parse must take it
  };
  const std::string pad116(116, ' ');
  const std::vector<CASE> cases = {
      {"   12 Si 0.25 0.5 0.75 3 1 0 2", true},
      {"O 0 0 0 1", true},
      {"     1   Sr    0.999239    0.000799    0.000154     1   0   0   0", true},
      {"999999   O     0.974645    0.989223    0.994904    19  39  24  49", true},
      {"1000000   O     0.987964    0.969782    0.994517    20  39  24  49\r", false},  // a CR ends no word
      {"Si [7] 0.1 0.2 0.3 1 0 0 0", true},
      {"Si[7] 0.1 0.2 0.3 1 0 0 0", true},
      {"3 Ca[-2] 0.1 0.2 0.3 1 0 0 0", true},
      {"Si [ 7 ] 0.1 0.2 0.3 1 0 0 0", false},  // a label of three words
      {"O[7] 0.1 0.2 0.3 1 0 0 0", false},
      {"Si [7]0.1 0.2 0.3", false},
      {"Si [] 0.1 0.2 0.3", false},
      {"Si [x] 0.1 0.2 0.3", false},
      {"Si [7 0.1 0.2 0.3", false},
      {"Si 0.1 0.2 0.3 1,0,0,0", false},
      {"Si 0.1, 0.2, 0.3", false},
      {"Si\t0.1\t0.2\t0.3\t1\t0\t0\t0", false},
      {"1\tSi\t0.1\t0.2\t0.3", false},
      {"Si 0.1,0.2,0.3 1 0 0 0", false},
      {"Si 3*0.5", false},
      {"Si 0.1 0.2 / 0.3", false},
      {"Si '0.1' 0.2 0.3", false},
      {"Si 0.1 0.2", false},
      {"Si 0.1 0.2 0.3 1 0", false},
      {"Si 0.1 0.2 0.3 1 0 0 0 9 x", true},  // nothing after the fourth integer is read
      {"Si 0.1 0.2 0.3 1 0 0 x", false},
      {"Si 0.1 0.2 0.3 1.0", false},
      {"1.0 Si 0.1 0.2 0.3", false},
      {"1Si 0.1 0.2 0.3", false},
      {"+5 Si 0.1 0.2 0.3", false},  // "+5" is the symbol, "Si" the first coordinate
      {"si 0.1 0.2 0.3", true},
      {"C1 0.1 0.2 0.3", true},
      {"Si0.1 0.2 0.3", true},
      {"Sio 0.1 0.2 0.3", false},
      {"Fe 0 1 1.5", true},
      // A line too short for the blocks of the shape check, then an empty one:
      // the slack after the empty line ("7.1 57.1 57.1") fits the plan of the first.
      {"Ab1 57.1 57.1", true},
      {"", false},
      {"Si 1e-1 2.5E-1 .5 +2 -1 0 +3", true},
      {"Si -0.0 +0.0 -.5 -0 +0 -2147483648 2147483647", true},
      // One- and two-digit integers, read without the eight-digit group.
      {"Si 0.1 0.2 0.3 -12 +7 99 10", true},
      {"Si 0.1 0.2 0.3 09 -0 +90 -9", true},
      {"19 Si [-10] 0.1 0.2 0.3 90 01 5 -99", true},
      // A line as long as the one before, with a digit where that one had a blank
      // or a letter: the shape checked against the last plan must tell them apart.
      {"Si 0.25 0.50 0.75 1 2 3 45", true},
      {"Si 0.25 0.50 0.75 1 2 3045", true},
      {"Si 0.25 0.50 0.75 1 2 3x45", false},
      {"Si 0.25 0.50 0.75 1 2 3 x5", false},
      {"Si 0.25 0.50 0.75 1 2 3 45 ", true},  // the same shape, one column longer
      {"Si 0.1 0.2 0.3 2147483648", false},
      {"Si 0.1 0.2 0.3 99999999999", false},
      {"Si 12345678.12345678 99999999.99999999 0.000000001 1", true},
      {"Si 1234567.1 12345678. .12345678 1", true},
      {"Si 9007199254740993 0.9007199254740993 1e23 1", true},
      {"Si 5. -5. +5. 1", true},
      {"Si -5 .5 +5 1", true},
      {"Si .5 -5 5. 1", true},
      // One shape, a sign where the other line has a point: a plan is checked per line.
      {"Si -5 .5 0.5 1", true},
      {"Si .5 -5 0.5 1", true},
      {"Si -5 .5 0.5 -1", true},
      {"Si x5 .5 0.5 -1", false},
      {"Si -0.5 0.5 0.5 -1", true},
      {"Si x0.5 0.5 0.5 -1", false},
      {"Si -0.5 0.5 0.5 x1", false},
      {"Si [7] 0.5 0.5 0.5", true},
      {"Si (7) 0.5 0.5 0.5", false},
      {"Si [7) 0.5 0.5 0.5", false},
      {"Si 1e309 0 0", false},
      {"Si 0.1 0.2 0.3 7" + pad116 + " 1 2 3", true},        // columns past 132 are not read
      {"Si 0.1 0.2 0.3" + std::string(115, ' ') + "12 3", true},  // 12 stands in columns 130 and 131
      {"Si 0.1 0.2 0.3" + std::string(116, ' ') + "12345", true},  // cut to 12 at column 132
      {std::string(60, ' ') + "7 Si 0.123456789 0.2 0.3 1 2 3 4", true},  // words across column 64
      {std::string(120, ' ') + "Si 0.1 0.2 0.3", true},   // cut to "0." at column 132
      {std::string(121, ' ') + "Si 0.1 0.2 0.3", false},  // cut after "0.2 ": two coordinates
      {std::string("1").append(131, 'x'), false},
      {"", false},
      {"   ", false},
      {"7", false},
      {"7 Si", false},
      {"Number of atoms: 3", false},
  };
  for (int round = 0; round < 2; ++round)  // the second round meets shapes already worked out
    for (const CASE& c : cases) {
      SCOPED_TRACE(c.line);
      EXPECT_EQ(COMPARE_PARSES(c.line, 5), c.plain);
    }
}

// ------------------------------------------------------------ random lines

struct LINE_MAKER {
  std::mt19937_64 random;
  bool plain = true;  // every field written so far is one the fast parse takes

  int UP_TO(int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); }
  bool ONE_IN(int n) { return UP_TO(n) == 0; }

  std::string BLANKS(int least) { return std::string(static_cast<std::size_t>(least + UP_TO(4)), ' '); }

  // A separator before a field; now and then a tab or a comma.
  std::string SEPARATOR() {
    if (ONE_IN(40)) {
      plain = false;
      return ONE_IN(2) ? "\t" : ", ";
    }
    return BLANKS(1);
  }

  std::string INTEGER() {
    if (ONE_IN(50)) {
      plain = false;
      const char* odd[] = {"1.0", "x", "1x", "2147483648", "-", "1,2", "3*1", "'1'", "1/"};
      return odd[UP_TO(9)];
    }
    std::string t = ONE_IN(8) ? (ONE_IN(2) ? "-" : "+") : "";
    const int digits = 1 + (ONE_IN(10) ? UP_TO(9) : UP_TO(3));  // within 32 bits
    for (int k = 0; k < digits; ++k) t += static_cast<char>('0' + UP_TO(10));
    return t;
  }

  std::string REAL() {
    char text[64];
    const double v = (static_cast<double>(random() >> 11) / 9007199254740992.0) * (ONE_IN(5) ? 1000 : 1.2);
    switch (UP_TO(12)) {
      case 0: std::snprintf(text, sizeof text, "%.17g", -v); break;
      case 1: std::snprintf(text, sizeof text, "%e", v); break;
      case 2: std::snprintf(text, sizeof text, "%.*f", UP_TO(12), v); break;
      case 3: std::snprintf(text, sizeof text, "%d", UP_TO(3)); break;
      case 4: std::snprintf(text, sizeof text, ".%d", UP_TO(100000)); break;
      case 5: std::snprintf(text, sizeof text, "%+.3f", v - 0.6); break;
      default: std::snprintf(text, sizeof text, "%.6f", v); break;
    }
    std::string t = text;
    if (ONE_IN(60)) {
      plain = false;
      t.insert(static_cast<std::size_t>(UP_TO(static_cast<int>(t.size()) + 1)), 1, ",x*/'.e"[UP_TO(7)]);
    }
    return t;
  }

  std::string LINE(std::int64_t& number) {
    plain = true;
    std::string line = ONE_IN(3) ? BLANKS(0) : "";
    if (!ONE_IN(4)) line += std::to_string(number) + BLANKS(1);
    const char* symbols[] = {"Si", "O ", "Sr", "Ti", "si", "C1", "O", "Na", "X"};
    const std::string symbol = symbols[UP_TO(9)];
    line += symbol;
    if (ONE_IN(6)) {
      const bool joined = ONE_IN(2);
      if (joined && symbol.size() == 1) plain = false;  // "O[" would be the symbol
      line += (joined ? "[" : " [") + INTEGER() + "]";
    }
    if (line.back() == ' ') line.pop_back();
    const int coordinates = ONE_IN(40) ? UP_TO(3) : 3;
    if (coordinates < 3) plain = false;
    for (int j = 0; j < coordinates; ++j) line += SEPARATOR() + REAL();
    const int counts[] = {0, 1, 3, 4, 4, 4, 4, 5, 6, 2};
    const int trailing = counts[UP_TO(10)];
    if (trailing == 2) plain = false;
    for (int k = 0; k < trailing; ++k) line += SEPARATOR() + INTEGER();
    if (ONE_IN(30)) {
      line += BLANKS(1) + "comment";
      if (trailing < 4) plain = false;  // read as an integer
    }
    if (ONE_IN(40)) line.insert(0, std::string(static_cast<std::size_t>(60 + UP_TO(70)), ' '));
    if (line.size() > ATOM_LINE_LENGTH) plain = false;  // the cut may fall anywhere
    ++number;
    return line;
  }
};

TEST(PlainAtomLine, RandomLinesParseAsTheGeneralParseDoes) {
  LINE_MAKER maker{std::mt19937_64(20240611)};
  std::int64_t number = 1;
  int plain = 0, taken_plain = 0, taken = 0;
  const int LINES = 300000;
  for (int k = 0; k < LINES && !::testing::Test::HasFailure(); ++k) {
    const std::string line = maker.LINE(number);
    const bool took = COMPARE_PARSES(line, number);
    taken += took;
    if (maker.plain) {
      ++plain;
      taken_plain += took;
    }
  }
  // Lines written plain all take the fast road, and most lines are plain.
  EXPECT_EQ(taken_plain, plain);
  EXPECT_GT(plain, LINES / 2);
  EXPECT_GE(taken, taken_plain);
}

}  // namespace
