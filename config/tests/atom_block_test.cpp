// The atom block: what each kind of atom line stores, which optional arrays
// the first line makes, malformed lines, early ends, extra lines, a second
// block, blocks without a count and a count far beyond the file.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "config/mod_commons.h"
#include "config/tests/config_fixture.h"

namespace {

using AtomFiles = CONFIG_FILES;

// The LINE_GAVE value of a line that supplied both a reference number and three cell indices; the
// two flags are combined with a bitwise or.
constexpr std::uint8_t BOTH = GAVE_REFERENCE_NUMBER | GAVE_CELL_INDICES;

// One stored atom as expected. The reference and cell fields are compared only when their optional
// array was allocated, so cases without that array can leave them zero or empty.
struct ATOM {
  std::int32_t number;
  std::string symbol;
  std::int32_t label;
  std::array<double, 3> box;
  std::int32_t reference;          // checked when REFERENCE_NUMBER exists
  std::array<std::int32_t, 3> cell;  // checked when REFERENCE_CELL exists
  std::uint8_t gave;
};

// Checks atom i, counted from 1, in MOD_COMMONS against the expectation. ATOMS is indexed
// coordinate first, REFERENCE_CELL atom first. Symbols are compared as two characters, so a
// one-letter symbol is expected with a trailing blank, as in "O ".
void EXPECT_ATOM(std::int64_t i, const ATOM& a) {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  EXPECT_EQ(R.ATOM_NUMBER(i), a.number);
  EXPECT_EQ(std::string(VIEW(R.ELEMENT_SYMBOL(i))), a.symbol);
  EXPECT_EQ(R.ATOM_LABEL(i), a.label);
  for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(R.ATOMS(k, i), a.box[k - 1]) << "coordinate " << k;
  if (R.REFERENCE_NUMBER.ALLOCATED()) {
    EXPECT_EQ(R.REFERENCE_NUMBER(i), a.reference);
  }
  if (R.REFERENCE_CELL.ALLOCATED()) {
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(R.REFERENCE_CELL(i, k), a.cell[k - 1]) << "cell index " << k;
  }
  EXPECT_EQ(R.LINE_GAVE(i), a.gave);
}

TEST_F(AtomFiles, WhatEachAtomLineStores) {
  struct CASE {
    std::vector<std::string> block;
    bool reference_number, reference_cell;  // which optional arrays exist
    int atom;                               // the atom checked
    ATOM expected;
  };
  // Each stored coordinate is 2x - 1 of the value on the line, so 0.1 becomes -0.8. The first case
  // follows the same rule: 0.25, 0.5 and 0.75 give -0.5, 0 and 0.5.
  const std::array<double, 3> P = {-0.8, -0.6, -0.4};  // 0.1 0.2 0.3 as box coordinates
  // The first sixteen characters plus 116 blanks fill exactly 132 columns, so " 1 2 3" lies past
  // the read width. Only the 7 is kept, as a reference number.
  const std::string past_132 = "Si 0.1 0.2 0.3 7" + std::string(116, ' ') + " 1 2 3";
  // The first line of a block decides the optional arrays. Four trailing integers make both
  // arrays, one makes only REFERENCE_NUMBER, and none or three make neither. A later line stores
  // only what those arrays hold. Three integers after a four-integer first line are cell indices.
  // Without a leading number, an atom is numbered by its place in the block. A bracketed label may
  // touch the symbol or stand apart, and it is 0 when absent.
  const std::vector<CASE> cases = {
      {{"   12 Si 0.25 0.5 0.75 3 1 0 2"}, true, true, 1, {12, "Si", 0, {-0.5, 0, 0.5}, 3, {1, 0, 2}, BOTH}},
      {{"Si 0.5 0.5 0.5 1", "Si 0.5 0.5 0.5 1", "Si 0.5 0.5 0.5 1", "Si 0.5 0.5 0.5 1", "O 0 0 0 1"},
       true, false, 5, {5, "O ", 0, {-1, -1, -1}, 1, {}, GAVE_REFERENCE_NUMBER}},
      {{"Si [7] 0.1 0.2 0.3 1 0 0 0"}, true, true, 1, {1, "Si", 7, P, 1, {0, 0, 0}, BOTH}},
      {{"Si[7] 0.1 0.2 0.3 1 0 0 0"}, true, true, 1, {1, "Si", 7, P, 1, {0, 0, 0}, BOTH}},
      {{"Si [ 7 ] 0.1 0.2 0.3 1 0 0 0"}, true, true, 1, {1, "Si", 7, P, 1, {0, 0, 0}, BOTH}},
      {{"3 Ca[-2] 0.1 0.2 0.3 1 0 0 0"}, true, true, 1, {3, "Ca", -2, P, 1, {0, 0, 0}, BOTH}},
      {{"si 0.1 0.2 0.3"}, false, false, 1, {1, "si", 0, P, 0, {}, 0}},
      {{"C1 0.1 0.2 0.3"}, false, false, 1, {1, "C1", 0, P, 0, {}, 0}},  // any second character
      {{"Si 0.1 0.2 0.3 1 0 0 0 9 x"}, true, true, 1, {1, "Si", 0, P, 1, {0, 0, 0}, BOTH}},
      {{"Si 0.1 0.2 0.3 1 2 3", "O 0.1 0.2 0.3 4 5 6"}, false, false, 2, {2, "O ", 0, P, 0, {}, 0}},
      {{"Si 0.1 0.2 0.3 1 0 0 0", "O 0.1 0.2 0.3 2 3 4"}, true, true, 2, {2, "O ", 0, P, 0, {2, 3, 4},
                                                                            GAVE_CELL_INDICES}},
      {{"Si 0.1 0.2 0.3 1 0 0 0", "O 0.1 0.2 0.3"}, true, true, 2, {2, "O ", 0, P, 0, {0, 0, 0}, 0}},
      {{"Si 0.1 0.2 0.3 5", "O 0.1 0.2 0.3 6 1 2 3"}, true, false, 2, {2, "O ", 0, P, 6, {},
                                                                       GAVE_REFERENCE_NUMBER}},
      {{"Si 0.1 0.2 0.3", "O 0.1 0.2 0.3 6 1 2 3"}, false, false, 2, {2, "O ", 0, P, 0, {}, 0}},
      {{"Si 0.1 0.2 0.3 1,0,0,0"}, true, false, 1, {1, "Si", 0, P, 1, {}, GAVE_REFERENCE_NUMBER}},
      {{"Si 0.1, 0.2, 0.3"}, false, false, 1, {1, "Si", 0, P, 0, {}, 0}},
      // Tabs separate values but not words: the first word drop takes the rest.
      {{"Si\t0.1\t0.2\t0.3\t1\t0\t0\t0"}, false, false, 1, {1, "Si", 0, P, 0, {}, 0}},
      {{"Fe 0 1 1.5"}, false, false, 1, {1, "Fe", 0, {-1, 1, 2}, 0, {}, 0}},  // not wrapped
      {{"Si 1e-1 2.5E-1 .5 +2 -1 0 +3"}, true, true, 1, {1, "Si", 0, {-0.8, -0.5, 0}, 2, {-1, 0, 3}, BOTH}},
      {{"Si 3*0.5"}, false, false, 1, {1, "Si", 0, {0, 0, 0}, 0, {}, 0}},
      {{past_132}, true, false, 1, {1, "Si", 0, P, 7, {}, GAVE_REFERENCE_NUMBER}},  // beyond column 132
      {{"Si 0.1 0.2 0.3 1 2 3 4\r"}, true, true, 1, {1, "Si", 0, P, 1, {2, 3, 4}, BOTH}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.block.back());
    RESET_MOD_COMMONS();
    const READ_OUTCOME r = LOAD("atoms", SIMPLE_CONFIG(c.block));
    ASSERT_EQ(r.status, RETURNED) << r.errors;
    // NATOMS must equal the header count that SIMPLE_CONFIG writes from the number of lines.
    EXPECT_EQ(MOD_COMMONS.NATOMS, static_cast<std::int32_t>(c.block.size()));
    EXPECT_EQ(MOD_COMMONS.REFERENCE_NUMBER.ALLOCATED(), c.reference_number);
    EXPECT_EQ(MOD_COMMONS.REFERENCE_CELL.ALLOCATED(), c.reference_cell);
    EXPECT_ATOM(c.atom, c.expected);
  }
}

TEST_F(AtomFiles, MalformedAtomLinesAreErrorReports) {
  struct CASE {
    std::vector<std::string> block;
    int atom;            // the atom named in the report; its line is the (4 + atom)-th
    std::string detail;  // what the report says is wrong
  };
  const std::string COORDINATES = "fewer than three coordinates";
  const std::string TWO_INTEGERS = "two integers after the coordinates, where 0, 1, 3 or 4 are read";
  // A leading word that begins with a digit is read whole as the atom number, so "1Si" fails. A
  // sign does not start one. The symbol is the first two characters of its word, and any rest of
  // that word is the next value, as "mber" from "Number" and "7]" from "O[7]". In the report, long
  // words are cut to forty characters plus "...", and bytes that do not print show as "?".
  const std::vector<CASE> cases = {
      {{""}, 1, COORDINATES},
      {{"Si 0.1 0.2"}, 1, COORDINATES},
      {{"Si 0.1 x 0.3"}, 1, "\"x\", not a number"},
      {{"1.0 Si 0.1 0.2 0.3"}, 1, "\"1.0\", not an integer"},
      {{"1Si 0.1 0.2 0.3"}, 1, "\"1Si\", not a number"},
      {{"+5 Si 0.1 0.2 0.3"}, 1, "\"Si\", not a number"},  // a sign is no atom number: "+5" is the symbol
      {{"Si 0.1 0.2 0.3 1.0"}, 1, "\"1.0\", not an integer"},
      {{"Si 0.1 0.2 0.3 1 0"}, 1, TWO_INTEGERS},
      {{"Si 0.1 0.2 0.3 1 0 0 x"}, 1, "\"x\", not a number"},
      {{"Si 0.1 0.2 0.3 99999999999"}, 1, "\"99999999999\", outside the 32-bit range"},
      {{"4120000000 Si 0.1 0.2 0.3"}, 1, "\"4120000000\", outside the 32-bit range"},
      {{"Si 0.1 0.2 0.3 1 0 0 -2147483649"}, 1, "\"-2147483649\", outside the 32-bit range"},
      {{"Si 0.1 0.2 0.3 1e3"}, 1, "\"1e3\", not an integer"},
      {{"Si [7 0.1 0.2 0.3"}, 1, "a \"[\" without \"]\""},
      {{"Si [] 0.1 0.2 0.3"}, 1, "an empty label"},
      {{"Si [x] 0.1 0.2 0.3"}, 1, "\"x\", not a number"},
      {{"Si [,] 0.1 0.2 0.3"}, 1, "an empty label"},
      {{"O[7] 0.1 0.2 0.3 1 0 0 0"}, 1, "\"7]\", not a number"},  // "O[" is the symbol
      {{"Si 0.1,0.2,0.3 1 0 0 0"}, 1, TWO_INTEGERS},                // four words dropped with the coordinates
      {{"1\tSi\t0.1\t0.2\t0.3"}, 1, COORDINATES},                    // the number's word takes the whole line
      {{std::string("1").append(131, 'x')}, 1, "\"1" + std::string(39, 'x') + "...\", not a number"},
      {{"Si 0.1 0.2 / 0.3"}, 1, COORDINATES},
      {{"Si 0.1,,0.3"}, 1, COORDINATES},
      {{"Si 0.1 0.2 0.3 / 1 0 0 0"}, 1, "a value is missing"},
      {{"Si 0.1 0.2 0.3 0*1"}, 1, "\"0*1\", a repeat count of 0"},
      {{"Si 0.1 '0.2' 0.3"}, 1, "a quoted text, not a number"},
      {{"Si 0.1 0.2 '0.3"}, 1, "a quoted text that is not closed"},
      {{"Si \x01\x7f 0.1 0.2 1 0 0 0"}, 1, "\"??\", not a number"},  // bytes that do not print
      {{"Number of atoms: 3"}, 1, "\"mber\", not a number"},  // header lines inside the block are atom lines
      {{"Si 0.1 0.2 0.3", "Si 0.1 0.2"}, 2, COORDINATES},
      // Integers not kept must still be integers.
      {{"Si 0.1 0.2 0.3", "O 0.1 0.2 0.3 6 1 2 x"}, 2, "\"x\", not a number"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.block.back());
    RESET_MOD_COMMONS();
    const READ_OUTCOME r = LOAD("bad", SIMPLE_CONFIG(c.block));
    // Each failure ends the run with EXIT_ERROR. Nothing but the opening "Reading" line reaches
    // the console.
    EXPECT_EQ(r.status, EXIT_ERROR);
    EXPECT_EQ(r.errors, "rmcaverage: error: malformed atom line on line " + std::to_string(4 + c.atom) + " (atom " +
                            std::to_string(c.atom) + ": " + c.detail + "): bad.rmc6f\n");
    EXPECT_EQ(r.console, " Reading configuration file bad.rmc6f\n");
  }
}

TEST_F(AtomFiles, EndOfFileInsideTheBlockStops) {
  const std::string EXIT_LINE = "Exit> End of rmc6f file encountered during atom read\n";
  // Seven lines for a count of 10, none for 1, and three for 2000000000. Each ends with the same
  // Exit line and EXIT_STOP, and nothing is written on standard error.
  for (const std::string count : {"10", "1", "2000000000"}) {
    SCOPED_TRACE(count);
    RESET_MOD_COMMONS();
    std::vector<std::string> lines = {VERSION_LINE, CUBIC_CELL, "Number of atoms: " + count, "Atoms:"};
    // For the count "1" no atom line is written, so the file ends straight after "Atoms:".
    if (count != "1")
      for (int i = 0; i < (count == "10" ? 7 : 3); ++i) lines.push_back("Si 0.5 0.5 0.5 1 0 0 0");
    const READ_OUTCOME r = LOAD("short", LINES(lines));
    EXPECT_EQ(r.status, EXIT_STOP);
    EXPECT_EQ(r.console, " Reading configuration file short.rmc6f\n" + EXIT_LINE);
    EXPECT_EQ(r.errors, "");
  }
}

// After three counted atoms, the fourth O line and "bad line" are taken as header lines and do not
// fail the read. The runs come only from the counted atoms: Si, Si, O gives run lengths 2 and 1.
TEST_F(AtomFiles, LinesBeyondTheCountAreHeaderLines) {
  const READ_OUTCOME r = LOAD("more", LINES({VERSION_LINE, CUBIC_CELL, "Number of atoms: 3", "Atoms:",
                                             "Si 0.1 0.1 0.1 1 0 0 0", "Si 0.2 0.2 0.2 1 0 0 0",
                                             "O 0.3 0.3 0.3 2 0 0 0", "O 0.4 0.4 0.4 2 0 0 0", "bad line"}));
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  EXPECT_EQ(MOD_COMMONS.NATOMS, 3);
  EXPECT_EQ(MOD_COMMONS.NI(2), 1);
}

// The second block's count and lines replace the first. Its first line has no trailing integers,
// so neither optional array survives. O, Na and Cl make three runs.
TEST_F(AtomFiles, SecondBlockReplacesTheFirst) {
  const READ_OUTCOME r = LOAD("twice", LINES({VERSION_LINE, CUBIC_CELL, "Number of atoms: 2", "Atoms:",
                                              "Si 0.1 0.2 0.3 1 0 0 0", "Si 0.1 0.2 0.3 1 0 0 0",
                                              "Number of atoms: 3", "Atoms:", "O 0.5 0.5 0.5", "Na 0 0 0",
                                              "Cl 1 1 1"}));
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  EXPECT_EQ(R.NATOMS, 3);
  EXPECT_EQ(R.ELEMENT_SYMBOL.SIZE(), 3);
  EXPECT_FALSE(R.REFERENCE_NUMBER.ALLOCATED());  // the new first line asks for neither
  EXPECT_FALSE(R.REFERENCE_CELL.ALLOCATED());
  EXPECT_ATOM(1, {1, "O ", 0, {0, 0, 0}, 0, {}, 0});
  EXPECT_ATOM(3, {3, "Cl", 0, {1, 1, 1}, 0, {}, 0});
  EXPECT_EQ(R.NTYPES, 3);
}

// Without a positive count every line to the end of the file is an atom line.
TEST_F(AtomFiles, BlockWithoutACountReadsToTheEnd) {
  // No count line, a zero count and a negative count all read every line after "Atoms:".
  for (const std::string count : {"", "Number of atoms: 0", "Number of atoms: -5"}) {
    SCOPED_TRACE(count);
    RESET_MOD_COMMONS();
    std::vector<std::string> lines = {VERSION_LINE, CUBIC_CELL};
    if (!count.empty()) lines.push_back(count);
    // The first atom line has four trailing integers, so both optional arrays exist and grow with
    // each line.
    lines.insert(lines.end(), {"Atoms:", "Si 0.1 0.2 0.3 1 0 0 0", "Si 0.1 0.2 0.3 1 0 0 1", "O 0.5 0.5 0.5 2 1 0 1"});
    const READ_OUTCOME r = LOAD("open", LINES(lines));
    ASSERT_EQ(r.status, RETURNED) << r.errors;
    const CONFIGURATION_RECORD& R = MOD_COMMONS;
    EXPECT_EQ(R.NATOMS, 3);
    EXPECT_EQ(R.ELEMENT_SYMBOL.SIZE(), 3);
    EXPECT_EQ(R.REFERENCE_CELL.ROWS(), 3);
    EXPECT_ATOM(3, {3, "O ", 0, {0, 0, 0}, 2, {1, 0, 1}, BOTH});
    // Si, Si, O are two runs of lengths 2 and 1, each printed in a field twelve wide.
    EXPECT_EQ(r.console, " Reading configuration file open.rmc6f\nInfo> ntypes,ni: 2\n           2           1\n"
                         "Info> Elements in configuration:\nSi\nO \n");
  }
  // A header line after such a block is an atom line too.
  RESET_MOD_COMMONS();
  // "Metadata title: x" is parsed as an atom line, fails, and ends the run with EXIT_ERROR.
  READ_OUTCOME r = LOAD("open", LINES({VERSION_LINE, CUBIC_CELL, "Atoms:", "Si 0 0 0", "Metadata title: x"}));
  EXPECT_EQ(r.status, EXIT_ERROR);
  // An empty block leaves no atoms.
  RESET_MOD_COMMONS();
  r = LOAD("open", LINES({VERSION_LINE, CUBIC_CELL, "Atoms:"}));
  // With no lines after "Atoms:", the run stops with EXIT_STOP instead of returning an empty
  // configuration.
  EXPECT_EQ(r.status, EXIT_STOP);
  EXPECT_EQ(r.console, " Reading configuration file open.rmc6f\nExit> No atoms found in rmc6f file\n");
}

TEST_F(AtomFiles, BlockWithoutACountGrowsItsArrays) {
  constexpr int N = 70000;  // past the first capacity
  std::string text = LINES({VERSION_LINE, CUBIC_CELL, "Atoms:"});
  // Odd lines are Si and even lines O, so each line starts a new run and NTYPES must equal N. The
  // line for i carries reference i and cell indices i%7, i%5 and i%3.
  for (int i = 1; i <= N; ++i) {
    text += i % 2 ? "Si " : "O ";
    text += std::to_string((i % 1000) / 1000.0) + " 0.5 0.25 " + std::to_string(i) + " " + std::to_string(i % 7) +
            " " + std::to_string(i % 5) + " " + std::to_string(i % 3) + "\n";
  }
  const READ_OUTCOME r = LOAD("grow", text);
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  ASSERT_EQ(R.NATOMS, N);
  EXPECT_EQ(R.ATOMS.COLS(), N);
  EXPECT_EQ(R.REFERENCE_NUMBER.SIZE(), N);
  EXPECT_EQ(R.REFERENCE_CELL.ROWS(), N);
  // Checks the first atom, those at 65535 to 65537, and the last.
  for (int i : {1, 65535, 65536, 65537, N}) {
    SCOPED_TRACE(i);
    // For i = 65537 the line holds 0.537, which gives 2 * 0.537 - 1 = 0.074. The y value 0.5 gives
    // 0 and the z value 0.25 gives -0.5.
    EXPECT_ATOM(i, {i, i % 2 ? "Si" : "O ", 0, {2 * ((i % 1000) / 1000.0) - 1, 0, -0.5}, i, {i % 7, i % 5, i % 3},
                    BOTH});
  }
  EXPECT_EQ(R.NTYPES, N);
}

}  // namespace
