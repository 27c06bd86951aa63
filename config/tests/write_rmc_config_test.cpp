// The configuration writer: header lines with and without metadata, the cell
// line derived from VECTORS, the three widths of atom line, indices past
// 999999, and a write-then-read round trip through the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/mod_commons.h"
#include "config/tests/config_fixture.h"
#include "config/write_rmc_config.h"

namespace {

using WriterFiles = CONFIG_FILES;

// Half-length vectors (2, 0, 0), (0, 2, 0), (0, 0, 3) and some counters; no atoms.
void BASE_RECORD() {
  // The helper starts from a reset record so no values from a previous case reach the writer.
  RESET_MOD_COMMONS();
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  // The writer doubles these halves, which gives the 4, 4 and 6 in BASE_HEADER.
  R.VECTORS(1, 1) = 2, R.VECTORS(2, 2) = 2, R.VECTORS(3, 3) = 3;
  R.MOVES_GENERATED = 11, R.MOVES_TRIED = 22, R.MOVES_ACCEPTED = 33, R.PRIOR_SAVES = 44;
  R.SUPERCELL(1) = 3, R.SUPERCELL(2) = 4, R.SUPERCELL(3) = 5;
  // All six metadata fields are blank, so the writer emits no metadata lines.
  for (TEXT<80>* t : {&R.METADATA_TITLE, &R.METADATA_OWNER, &R.METADATA_DATE, &R.METADATA_MATERIAL,
                      &R.METADATA_COMMENT, &R.METADATA_SOURCE})
    SET_TEXT(*t, "");
}

// Atoms with the optional arrays asked for; every entry filled.
void ADD_ATOMS(const std::vector<std::string>& symbols, const std::vector<std::array<double, 3>>& box,
               bool reference_number, bool reference_cell) {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  const std::int32_t n = static_cast<std::int32_t>(symbols.size());
  R.NATOMS = n;
  // ATOMS is indexed coordinate first and REFERENCE_CELL atom first. The optional arrays are
  // allocated only when asked for, and the atom line widths below follow which of them are
  // allocated.
  R.ATOMS.ALLOCATE(3, n);
  R.ELEMENT_SYMBOL.ALLOCATE(n);
  R.ATOM_NUMBER.ALLOCATE(n);
  if (reference_number) R.REFERENCE_NUMBER.ALLOCATE(n);
  if (reference_cell) R.REFERENCE_CELL.ALLOCATE(n, 3);
  for (std::int32_t i = 1; i <= n; ++i) {
    R.ELEMENT_SYMBOL(i) = MAKE_TEXT<2>(symbols[i - 1]);
    R.ATOM_NUMBER(i) = 100 + i;  // never written: lines are numbered afresh
    for (int k = 1; k <= 3; ++k) R.ATOMS(k, i) = box[i - 1][k - 1];
    if (reference_number) R.REFERENCE_NUMBER(i) = i;
    if (reference_cell)
      for (int k = 1; k <= 3; ++k) R.REFERENCE_CELL(i, k) = i + k - 1;
  }
}

// The lines the writer gives a memory channel; every one must end with CR LF.
std::vector<std::string> WRITTEN() {
  OUTPUT_CHANNEL ch;
  // The writer's output is kept in memory under the name out.rmc6f.
  OPEN_MEMORY_OUTPUT(ch, true, "out.rmc6f");
  WRITE_RMC_CONFIG(ch);
  // The writer closes the channel it was given.
  EXPECT_FALSE(ch.is_open);
  // CRLF_LINES splits the bytes into lines, each of which must end with CR LF.
  return CRLF_LINES(ch.memory);
}

// This is the expected text for BASE_RECORD. The cell lengths and vectors are doubled from the
// halves. Every line up to "Atoms:" is written even when NATOMS is 0.
const std::vector<std::string> BASE_HEADER = {
    "(Version 6f format configuration file)",
    "Number of moves generated:           11",
    "Number of moves tried:               22",
    "Number of moves accepted:            33",
    "Number of prior configuration saves: 44",
    "Number of atoms:                     0",
    "Supercell dimensions:                3  4  5",
    "Cell (Ang/deg):     4.000000    4.000000    6.000000   90.000000   90.000000   90.000000",
    "Lattice vectors (Ang):",
    "    4.000000    0.000000    0.000000",
    "    0.000000    4.000000    0.000000",
    "    0.000000    0.000000    6.000000",
    "Atoms:",
};

TEST_F(WriterFiles, RecordWithoutMetadataOrAtoms) {
  BASE_RECORD();
  EXPECT_EQ(WRITTEN(), BASE_HEADER);  // 13 lines, the last one "Atoms:"
}

TEST_F(WriterFiles, MetadataLinesOnlyWhenNotBlank) {
  struct CASE {
    std::vector<std::string> values;  // title, owner, date, material, comment, source
    std::vector<std::string> lines;   // what follows the version line
  };
  const std::string v80(80, 'w');
  // Leading blanks of a value are kept, so "  lead" is written two blanks in. A value of only
  // blanks counts as blank and is left out, and an 80-character value is written whole. The six
  // lines come in the order title, owner, date, material, comment, source, straight after the
  // version line.
  const std::vector<CASE> cases = {
      {{"ABCDEFGH", "", "", "", "", ""}, {"Metadata title:     ABCDEFGH"}},
      {{"", "  lead", "   ", "", "", ""}, {"Metadata owner:       lead"}},
      {{"", "", "", "", "", v80}, {"Metadata source:    " + v80}},
      {{"t", "o", "d", "m", "c", "s"},
       {"Metadata title:     t", "Metadata owner:     o", "Metadata date:      d", "Metadata material:  m",
        "Metadata comment:   c", "Metadata source:    s"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    BASE_RECORD();
    CONFIGURATION_RECORD& R = MOD_COMMONS;
    TEXT<80>* fields[6] = {&R.METADATA_TITLE, &R.METADATA_OWNER, &R.METADATA_DATE, &R.METADATA_MATERIAL,
                           &R.METADATA_COMMENT, &R.METADATA_SOURCE};
    for (int k = 0; k < 6; ++k) SET_TEXT(*fields[k], c.values[k]);
    std::vector<std::string> expected = BASE_HEADER;
    expected.insert(expected.begin() + 1, c.lines.begin(), c.lines.end());
    EXPECT_EQ(WRITTEN(), expected);
  }
}

TEST_F(WriterFiles, CellLineIsDerivedFromTheVectors) {
  struct CASE {
    double half[9];
    std::string cell_line;
  };
  const double h = std::sqrt(3.0) / 2;
  // Lengths are twice the half-vector lengths. For (1,0,0) and (0.5, h, 0), the cosine is 0.5, so
  // gamma is 60. A zero third vector gives length 0 and NaN for alpha and beta, which depend on
  // it, while gamma stays 90.
  const std::vector<CASE> cases = {
      {{2, 0, 0, 0, 2, 0, 0, 0, 3},
       "Cell (Ang/deg):     4.000000    4.000000    6.000000   90.000000   90.000000   90.000000"},
      {{1, 0, 0, 0.5, h, 0, 0, 0, 1},  // first two columns at 60 degrees
       "Cell (Ang/deg):     2.000000    2.000000    2.000000   90.000000   90.000000   60.000000"},
      {{1, 0, 0, 0, 1, 0, 0, 0, 0},  // a zero vector: its two angles are not finite
       "Cell (Ang/deg):     2.000000    2.000000    0.000000         NaN         NaN   90.000000"},
  };
  for (const CASE& c : cases) {
    BASE_RECORD();
    // Setting CELL_A to 99 shows that the written a comes from VECTORS, not from the record's cell
    // values.
    MOD_COMMONS.CELL_A = 99;  // the cell values of the record are never written
    for (int n = 0; n < 9; ++n) MOD_COMMONS.VECTORS.v[n] = c.half[n];
    // Entry 7 is the cell line, after the version line, the five counter lines and the supercell
    // line.
    EXPECT_EQ(WRITTEN()[7], c.cell_line);
  }
}

TEST_F(WriterFiles, AtomLinesCarryWhatTheArraysHold) {
  struct CASE {
    bool reference_number, reference_cell;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> symbols = {"O", "Si", "Na", "Cl"};
  // Box coordinates are written as (b + 1) / 2, with no folding into the cell. So -1 gives 0, 2
  // gives 1.5, and -3 gives -1. 0.9999999 gives 0.99999995, which prints as 1.000000.
  const std::vector<std::array<double, 3>> box = {{0, -0.5, -1}, {1, 2, -3}, {0.2, -0.2, 0.9999999}, {0, 0, 0}};
  // A reference cell without a reference number is not written, so the third case has the same
  // lines as the fourth.
  const std::vector<CASE> cases = {
      {true, true,
       {"     1   O     0.500000    0.250000    0.000000     1   1   2   3",
        "     2   Si    1.000000    1.500000   -1.000000     2   2   3   4",
        "     3   Na    0.600000    0.400000    1.000000     3   3   4   5",
        "     4   Cl    0.500000    0.500000    0.500000     4   4   5   6"}},
      {true, false,
       {"     1   O     0.500000    0.250000    0.000000     1", "     2   Si    1.000000    1.500000   -1.000000     2",
        "     3   Na    0.600000    0.400000    1.000000     3", "     4   Cl    0.500000    0.500000    0.500000     4"}},
      {false, true,
       {"     1   O     0.500000    0.250000    0.000000", "     2   Si    1.000000    1.500000   -1.000000",
        "     3   Na    0.600000    0.400000    1.000000", "     4   Cl    0.500000    0.500000    0.500000"}},
      {false, false,
       {"     1   O     0.500000    0.250000    0.000000", "     2   Si    1.000000    1.500000   -1.000000",
        "     3   Na    0.600000    0.400000    1.000000", "     4   Cl    0.500000    0.500000    0.500000"}},
  };
  for (const CASE& c : cases) {
    // The traced line length tells the four cases apart.
    SCOPED_TRACE(c.lines[0].size());
    BASE_RECORD();
    ADD_ATOMS(symbols, box, c.reference_number, c.reference_cell);
    const std::vector<std::string> lines = WRITTEN();
    // The output is thirteen header lines, then one line per atom.
    ASSERT_EQ(lines.size(), 13u + 4u);
    EXPECT_EQ(lines[5], "Number of atoms:                     4");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 13, lines.end()), c.lines);
  }
}

TEST_F(WriterFiles, IndicesPast999999AreWrittenInFull) {
  // 1000001 atoms take the index past six digits. 999999 fills the six-character field exactly;
  // the next two indices widen the line by one character instead of being cut.
  constexpr int N = 1000001;
  BASE_RECORD();
  // Each box coordinate of 0 is written as 0.5.
  ADD_ATOMS(std::vector<std::string>(N, "Si"), std::vector<std::array<double, 3>>(N, {0, 0, 0}), false, false);
  const std::vector<std::string> lines = WRITTEN();
  ASSERT_EQ(lines.size(), 13u + N);
  EXPECT_EQ(lines[13 + 999998], "999999   Si    0.500000    0.500000    0.500000");
  EXPECT_EQ(lines[13 + 999999], "1000000   Si    0.500000    0.500000    0.500000");
  EXPECT_EQ(lines[13 + 1000000], "1000001   Si    0.500000    0.500000    0.500000");
}

// What the writer gives, the reader takes back: the same record to the written
// precision, and the same file when written again.
TEST_F(WriterFiles, WrittenConfigurationReadsBack) {
  const std::vector<std::vector<std::string>> blocks = {
      {"7 Si [3] 0.1 0.2 0.3 1 0 1 2", "9 O 0.95 0.05 0.5 2 1 1 0", "O 0.999999 0 0.25 2 1 0 0", "Si 1 1 1 1 0 0 0"},
      {"Si 0.1 0.2 0.3 1", "O 0.4 0.5 0.6 2"},
      {"Si 0.1 0.2 0.3", "Si 0.4 0.5 0.6"},
  };
  for (const std::vector<std::string>& block : blocks) {
    SCOPED_TRACE(block[0]);
    RESET_MOD_COMMONS();
    std::vector<std::string> lines = {VERSION_LINE,
                                      "Metadata title: round trip",
                                      "Metadata owner: A. Person",
                                      "Metadata date: 2021-03-02 12:00",
                                      "Metadata material: SiO2",
                                      "Metadata comment: written, then read",
                                      "Metadata source: tests",
                                      "Number of moves generated: 1000",
                                      "Number of moves tried: 900",
                                      "Number of moves accepted: 450",
                                      "Number of prior configuration saves: 3",
                                      "Supercell dimensions: 2 2 3",
                                      "Lattice vectors (Ang):",
                                      "9.826800 0.000000 0.000000",
                                      "-4.913400 8.510258 0.000000",
                                      "0.500000 -0.250000 16.215600",
                                      "Number of atoms: " + std::to_string(block.size()),
                                      "Atoms:"};
    lines.insert(lines.end(), block.begin(), block.end());
    ASSERT_EQ(LOAD("original", LINES(lines)).status, RETURNED);
    const CONFIGURATION_RECORD& R = MOD_COMMONS;
    const std::int32_t natoms = R.NATOMS;
    const MAT3<double> vectors = R.VECTORS;
    std::vector<std::string> symbols;
    std::vector<double> atoms;
    std::vector<std::int32_t> references;
    for (std::int32_t i = 1; i <= natoms; ++i) {
      symbols.emplace_back(VIEW(R.ELEMENT_SYMBOL(i)));
      for (int k = 1; k <= 3; ++k) atoms.push_back(R.ATOMS(k, i));
      // Only the optional arrays the reader allocated are kept, in the order the check loop below
      // takes them back.
      if (R.REFERENCE_NUMBER.ALLOCATED()) references.push_back(R.REFERENCE_NUMBER(i));
      if (R.REFERENCE_CELL.ALLOCATED())
        for (int k = 1; k <= 3; ++k) references.push_back(R.REFERENCE_CELL(i, k));
    }
    const bool had_number = R.REFERENCE_NUMBER.ALLOCATED(), had_cell = R.REFERENCE_CELL.ALLOCATED();

    OUTPUT_CHANNEL out;
    // A real file is used this time, so the reader can open it by name.
    OPEN_OUTPUT(out, "copy.rmc6f");
    WRITE_RMC_CONFIG(out);
    EXPECT_FALSE(out.is_open);
    const std::string copy = READ_FILE("copy.rmc6f");

    RESET_MOD_COMMONS();
    const READ_OUTCOME r = READ_CONFIG("copy");
    ASSERT_EQ(r.status, RETURNED) << r.errors;
    EXPECT_EQ(TRIMMED(R.METADATA_TITLE), "round trip");
    EXPECT_EQ(TRIMMED(R.METADATA_OWNER), "A. Person");
    EXPECT_EQ(TRIMMED(R.METADATA_DATE), "2021-03-02 12:00");
    EXPECT_EQ(TRIMMED(R.METADATA_MATERIAL), "SiO2");
    EXPECT_EQ(TRIMMED(R.METADATA_COMMENT), "written, then read");
    EXPECT_EQ(TRIMMED(R.METADATA_SOURCE), "tests");
    EXPECT_EQ(R.MOVES_GENERATED, 1000);
    EXPECT_EQ(R.MOVES_TRIED, 900);
    EXPECT_EQ(R.MOVES_ACCEPTED, 450);
    EXPECT_EQ(R.PRIOR_SAVES, 3);
    EXPECT_EQ(R.SUPERCELL(1), 2);
    EXPECT_EQ(R.SUPERCELL(3), 3);
    ASSERT_EQ(R.NATOMS, natoms);
    // Vectors are doubled and written with six decimals, so each stored half can be off by at most
    // 2.5e-7, inside 5e-7.
    for (int n = 0; n < 9; ++n) EXPECT_NEAR(R.VECTORS.v[n], vectors.v[n], 5e-7);
    EXPECT_EQ(R.REFERENCE_NUMBER.ALLOCATED(), had_number);
    EXPECT_EQ(R.REFERENCE_CELL.ALLOCATED(), had_cell);
    std::size_t at = 0;
    for (std::int32_t i = 1; i <= natoms; ++i) {
      EXPECT_EQ(std::string(VIEW(R.ELEMENT_SYMBOL(i))), symbols[i - 1]);
      // Atom lines are numbered afresh on writing, so atom i reads back as i even where the
      // original line said 7 or 9.
      EXPECT_EQ(R.ATOM_NUMBER(i), i);
      // A coordinate printed to six decimals is off by up to 5e-7. Storing it as 2x - 1 doubles
      // that to 1e-6, hence the slightly wider tolerance.
      for (int k = 1; k <= 3; ++k) EXPECT_NEAR(R.ATOMS(k, i), atoms[3 * (i - 1) + k - 1], 1.0000001e-6);
      if (had_number) {
        EXPECT_EQ(R.REFERENCE_NUMBER(i), references[at++]);
      }
      if (had_cell) {
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(R.REFERENCE_CELL(i, k), references[at++]);
      }
    }
    // The cell line written from the vectors agrees with them.
    EXPECT_NEAR(R.CELL_A, 2 * std::sqrt(vectors(1, 1) * vectors(1, 1)), 1e-6);

    // The same channel is opened again after the writer closed it.
    OPEN_OUTPUT(out, "again.rmc6f");
    WRITE_RMC_CONFIG(out);
    // Writing the reread record must give the same bytes, so a second round trip changes nothing.
    EXPECT_EQ(READ_FILE("again.rmc6f"), copy);
  }
}

}  // namespace
