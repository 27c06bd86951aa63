// The .rmc6f reader from its reading line to its return: version check,
// keyword matching and values, lattice blocks, the reader's stops and error
// reports, and headers as other programs write them. Atom lines: atom_block_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/mod_commons.h"
#include "config/tests/config_fixture.h"

namespace {

const std::string ATOM = "Si 0.5 0.5 0.5 1 0 0 0";

// Version line, the header lines given, one atom.
std::string WITH_HEADER(const std::vector<std::string>& header) {
  // The version line has to come first because the reader checks it before any header line. The
  // count after the header is 1, so the block reads exactly the one ATOM line.
  std::vector<std::string> lines = {VERSION_LINE};
  lines.insert(lines.end(), header.begin(), header.end());
  lines.insert(lines.end(), {"Number of atoms: 1", "Atoms:", ATOM});
  return LINES(lines);
}

// The reader prints this console line before it opens the file, with ".rmc6f" added to the name.
// READING("quartz") gives " Reading configuration file quartz.rmc6f" and a newline.
std::string READING(const std::string& name) { return " Reading configuration file " + name + ".rmc6f\n"; }

using ReaderFiles = CONFIG_FILES;

TEST_F(ReaderFiles, ReadsAConfigurationAndPrintsItsLines) {
  // There are two atoms of different elements, so the console lists two types with one atom each.
  const READ_OUTCOME r = LOAD("quartz", SIMPLE_CONFIG({"Si 0.5 0.5 0.5 1 0 0 0", "O 0 0 0 2 0 0 0"}));
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  // The per-type counts follow the "ntypes,ni" line in fields twelve wide. Each symbol is padded
  // to two characters, which is why "O " has a trailing blank.
  EXPECT_EQ(r.console, READING("quartz") + "Info> ntypes,ni: 2\n           1           1\n"
                                           "Info> Elements in configuration:\nSi\nO \n");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(MOD_COMMONS.NATOMS, 2);
}

TEST_F(ReaderFiles, ReadingLineKeepsShortNamesOnOneLine) {
  // The prefix " Reading configuration file " has 28 characters. A 46-character name plus ".rmc6f"
  // makes an 80-character line that stays whole. A 47-character name would make 81, so the name
  // moves to its own line after a break.
  const std::string name46(46, 'q'), name47(47, 'q');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"quartz", READING("quartz")},
      {name46, READING(name46)},
      {name47, " Reading configuration file \n " + name47 + ".rmc6f\n"},
  };
  for (const auto& [name, line] : cases) {
    // Every LOAD fills the shared MOD_COMMONS record, so it is reset before each case to keep one
    // case's values out of the next.
    RESET_MOD_COMMONS();
    const READ_OUTCOME r = LOAD(name, SIMPLE_CONFIG({ATOM}));
    ASSERT_EQ(r.status, RETURNED) << r.errors;
    EXPECT_EQ(r.console, line + ONE_RUN_LINES(1, "Si"));
  }
}

TEST_F(ReaderFiles, VersionLineMustHoldVersion6fInItsFirst80Characters) {
  struct CASE {
    std::string line;
    bool passes;
  };
  // Matching is case-sensitive and looks only at the first 80 characters. After 70 filler
  // characters, the ten characters of "Version 6f" end in column 80. After 75 blanks, the text is
  // cut at 80 before leading blanks are removed, so the whole phrase is no longer there.
  const std::vector<CASE> cases = {
      {VERSION_LINE, true},
      {"   Version 6f", true},
      {std::string(70, 'x') + "Version 6f", true},   // ends in column 80
      {std::string(71, 'x') + "Version 6f", false},  // ends in column 81
      {std::string(75, ' ') + "Version 6f", false},  // cut at 80 before the blanks move
      {"(version 6f format configuration file)", false},
      {"(Version 6F format configuration file)", false},
      {"", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = SIMPLE_CONFIG({ATOM});
    // SIMPLE_CONFIG's text starts with VERSION_LINE, so replacing that many characters swaps only
    // the first line and leaves the rest of the file as it was.
    text.replace(0, VERSION_LINE.size(), c.line);
    const READ_OUTCOME r = LOAD("v", text);
    if (c.passes) {
      EXPECT_EQ(r.status, RETURNED) << r.errors;
    } else {
      // A wrong version is a stop with a console message, not an error report, so the error stream
      // is not checked here.
      EXPECT_EQ(r.status, EXIT_STOP);
      EXPECT_EQ(r.console, READING("v") + " Configuration file has wrong format; expected type version 6f\n");
    }
  }
}

// Only trailing blanks are padding; leading and inner ones belong to the name,
// and a name filling all 80 characters is kept whole.
TEST_F(ReaderFiles, FileNameIsTheNameWithoutTrailingBlanks) {
  // Eighty characters fill the TEXT<80> exactly, so there is no padding to strip. An empty name
  // still gets the extension and becomes ".rmc6f".
  const std::string full(80, 'n');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"quartz", "quartz.rmc6f"},
      {" two  words  ", " two  words.rmc6f"},
      {full, full + ".rmc6f"},
      {"", ".rmc6f"},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE("\"" + name + "\"");
    EXPECT_EQ(CONFIG_FILE_NAME(MAKE_TEXT<80>(name)), file);
  }
  // The reader opens the file by that name.
  WRITE_FILE(" two  words.rmc6f", SIMPLE_CONFIG({ATOM}));
  // The name is passed with its two trailing blanks, while the file written just above has them
  // dropped. This shows the padded name reaching the file on disk.
  const READ_OUTCOME r = READ_CONFIG(" two  words  ");
  EXPECT_EQ(r.status, RETURNED) << r.errors;
  EXPECT_EQ(r.console, READING(" two  words") + ONE_RUN_LINES(1, "Si"));
}

TEST_F(ReaderFiles, UnreadableFilesAreErrorReports) {
  WRITE_FILE("empty.rmc6f", "");
  READ_OUTCOME r = READ_CONFIG("empty");
  // An empty file is an error report, not a stop. The console shows only the reading line printed
  // before the read began.
  EXPECT_EQ(r.status, EXIT_ERROR);
  EXPECT_EQ(r.errors, "rmcaverage: error: unexpected end of file (the file is empty): empty.rmc6f\n");
  EXPECT_EQ(r.console, READING("empty"));

  r = READ_CONFIG("missing");
  EXPECT_EQ(r.status, EXIT_ERROR);
  EXPECT_NE(r.errors.find("missing.rmc6f"), std::string::npos) << r.errors;
}

TEST_F(ReaderFiles, NumberKeywordsMatchWhateverTheCaseAndLeadingBlanks) {
  using FIELD = std::int32_t CONFIGURATION_RECORD::*;
  struct CASE {
    std::vector<std::string> lines;
    FIELD field;
    std::int32_t expected;
  };
  // Where no keyword matches, the expected value is 0, as the reset record holds it. Only the
  // first number after the colon is taken, so "5, 6" gives 5 and trailing words are ignored. A
  // later line with the same keyword overwrites an earlier one.
  const std::vector<CASE> cases = {
      {{"Number of moves generated: 1234"}, &CONFIGURATION_RECORD::MOVES_GENERATED, 1234},
      {{"NUMBER OF MOVES TRIED: 77"}, &CONFIGURATION_RECORD::MOVES_TRIED, 77},
      {{"   number of moves accepted:   5"}, &CONFIGURATION_RECORD::MOVES_ACCEPTED, 5},
      {{"Number Of Prior Configuration Saves: 3"}, &CONFIGURATION_RECORD::PRIOR_SAVES, 3},
      {{"Number of spins: 9"}, &CONFIGURATION_RECORD::NSPINS, 9},
      {{"Number  of moves tried: 77"}, &CONFIGURATION_RECORD::MOVES_TRIED, 0},  // two blanks: no keyword
      {{"Number of moves generated:  12 and words after"}, &CONFIGURATION_RECORD::MOVES_GENERATED, 12},
      {{"Number of moves generated: 5, 6"}, &CONFIGURATION_RECORD::MOVES_GENERATED, 5},
      {{"Number of moves generated: -4"}, &CONFIGURATION_RECORD::MOVES_GENERATED, -4},
      {{"Number of moves generated: 1", "Number of moves generated: 2"}, &CONFIGURATION_RECORD::MOVES_GENERATED, 2},
      // The first keyword of the table found anywhere in the line decides; its
      // value is read from after the line's first colon.
      {{"Number of moves tried: 2 NUMBER OF MOVES GENERATED: 1"}, &CONFIGURATION_RECORD::MOVES_GENERATED, 2},
      {{"Number of moves tried: 2 NUMBER OF MOVES GENERATED: 1"}, &CONFIGURATION_RECORD::MOVES_TRIED, 0},
      // After the colon the letter case stays: no keyword there.
      {{"Number of moves tried: 2 Number of moves generated: 1"}, &CONFIGURATION_RECORD::MOVES_TRIED, 2},
      {{"Number of moves tried", "Number of moves tried:3"}, &CONFIGURATION_RECORD::MOVES_TRIED, 3},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    RESET_MOD_COMMONS();
    std::vector<std::string> header = {CUBIC_CELL};
    header.insert(header.end(), c.lines.begin(), c.lines.end());
    // Without a colon, the value text begins with the keyword itself, which the error-report test
    // below treats as a malformed number. So the colon-less line is removed and only "Number of
    // moves tried:3" stays, showing that no blank is needed after the colon.
    if (c.lines[0] == "Number of moves tried") header.erase(header.begin() + 1);  // only the colon form
    const READ_OUTCOME r = LOAD("k", WITH_HEADER(header));
    ASSERT_EQ(r.status, RETURNED) << r.errors;
    EXPECT_EQ(MOD_COMMONS.*c.field, c.expected);
  }
}

// The atom count decides how many lines the block reads (three are there).
TEST_F(ReaderFiles, AtomCountMatchesWhateverTheCaseAndLeadingBlanks) {
  struct CASE {
    std::string line;
    int status;
    std::int32_t natoms;
  };
  const std::vector<CASE> cases = {
      {"Number of atoms: 2", RETURNED, 2},
      {"Number Of Atoms: 2", RETURNED, 2},
      {"   NUMBER OF ATOMS:2", RETURNED, 2},
      // Two blanks: not the count, but ATOMS opens a block without a count,
      // whose first atom line is then "Atoms:".
      {"Number  of atoms: 2", EXIT_ERROR, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    RESET_MOD_COMMONS();
    // Three ATOM lines follow but the count says 2. When the count is read, the third line falls
    // after the block and is handled as a header line that matches no keyword.
    const READ_OUTCOME r = LOAD("n", LINES({VERSION_LINE, CUBIC_CELL, c.line, "Atoms:", ATOM, ATOM, ATOM}));
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(MOD_COMMONS.NATOMS, c.natoms);
  }
}

// The report names the line, and the value that does not read or how many
// numbers the line needs.
TEST_F(ReaderFiles, NumberKeywordWithoutItsNumbersIsAnErrorReport) {
  struct CASE {
    std::string line;  // line 3 of the file
    std::string report;
  };
  // Each report quotes the first token that will not read as the number needed. 4120000000 is a
  // whole number but lies above 2147483647, the top of the 32-bit range. A token longer than 40
  // characters is cut to its first 40 followed by "...", as with the run of 60 nines ending in
  // "e".
  const std::vector<CASE> cases = {
      // No colon: the value text begins with the keyword.
      {"Number of moves tried 77", "malformed number on line 3 (\"NUMBER\", not a number)"},
      {"Number of moves tried:", "too few numbers on line 3 (1 needed)"},
      {"Number of moves tried: many", "malformed number on line 3 (\"many\", not a number)"},
      {"Number of moves tried: 1.5", "malformed number on line 3 (\"1.5\", not an integer)"},
      {"Number of moves tried: 99999999999", "malformed number on line 3 (\"99999999999\", outside the 32-bit range)"},
      {"Number of atoms: 4120000000", "malformed number on line 3 (\"4120000000\", outside the 32-bit range)"},
      {"Supercell dimensions: 4 4", "too few numbers on line 3 (3 needed)"},
      {"Supercell dimensions: 4 4x 4", "malformed number on line 3 (\"4x\", not a number)"},
      {"Cell (Ang/deg): 10 10 10 90 90", "too few numbers on line 3 (6 needed)"},
      {"Cell (Ang/deg): 10 10 10 90 90 " + std::string(60, '9') + "e", "malformed number on line 3 (\"" +
                                                                        std::string(40, '9') + "...\", not a number)"},
      {"Number of atoms: one", "malformed number on line 3 (\"one\", not a number)"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    const READ_OUTCOME r = LOAD("bad", WITH_HEADER({CUBIC_CELL, c.line}));
    EXPECT_EQ(r.status, EXIT_ERROR);
    // The report is one line: the program's prefix, "error:", the problem, then the file name with
    // its extension.
    EXPECT_EQ(r.errors, "rmcaverage: error: " + c.report + ": bad.rmc6f\n");
    // The console holds only the reading line, so nothing from the header is echoed before the
    // read gives up.
    EXPECT_EQ(r.console, READING("bad"));
  }
}

TEST_F(ReaderFiles, SupercellDimensions) {
  struct CASE {
    std::string line;
    std::int32_t a, b, c;
  };
  // Blanks, commas and tabs all separate the three numbers. The keyword matches in any letter case
  // and after leading blanks.
  const std::vector<CASE> cases = {
      {"Supercell dimensions: 4 4 4", 4, 4, 4},
      {"Supercell dimensions: 4,4,4", 4, 4, 4},
      {"  supercell DIMENSIONS:2 , 3 ,\t5", 2, 3, 5},
      {"Supercell dimensions: 2 3 /", 2, 3, 0},  // a slash leaves the third as it was
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    RESET_MOD_COMMONS();
    const READ_OUTCOME r = LOAD("s", WITH_HEADER({CUBIC_CELL, c.line}));
    ASSERT_EQ(r.status, RETURNED) << r.errors;
    // SUPERCELL is indexed from 1 to 3.
    EXPECT_EQ(MOD_COMMONS.SUPERCELL(1), c.a);
    EXPECT_EQ(MOD_COMMONS.SUPERCELL(2), c.b);
    EXPECT_EQ(MOD_COMMONS.SUPERCELL(3), c.c);
  }
}

TEST_F(ReaderFiles, MetadataValuesKeepTheirCaseAndLoseLeadingBlanks) {
  using FIELD = TEXT<80> CONFIGURATION_RECORD::*;
  struct CASE {
    std::string line;
    FIELD field;
    std::string expected;
  };
  const std::string long_value(100, 'v');
  // Only the text after the first colon is the value, so the inner colons of a time are kept. With
  // no colon, the whole line is the value, upper-cased like a keyword. A value longer than 80
  // characters is cut to 80. A metadata line containing ATOMS is taken as metadata and does not
  // open the atom block.
  const std::vector<CASE> cases = {
      {"Metadata title: Quartz at 300 K", &CONFIGURATION_RECORD::METADATA_TITLE, "Quartz at 300 K"},
      {"   metadata OWNER:    Keeps  Inner  Blanks", &CONFIGURATION_RECORD::METADATA_OWNER, "Keeps  Inner  Blanks"},
      {"Metadata date: 12:30:01 on 1/2/2020", &CONFIGURATION_RECORD::METADATA_DATE, "12:30:01 on 1/2/2020"},
      {"Metadata material without colon", &CONFIGURATION_RECORD::METADATA_MATERIAL,
       "METADATA MATERIAL WITHOUT COLON"},
      {"Metadata comment: " + long_value, &CONFIGURATION_RECORD::METADATA_COMMENT, long_value.substr(0, 80)},
      {"Metadata comment: 1000 ATOMS in the box", &CONFIGURATION_RECORD::METADATA_COMMENT, "1000 ATOMS in the box"},
      {"Metadata source:", &CONFIGURATION_RECORD::METADATA_SOURCE, ""},
      {"Metadata source:  RMC, refined", &CONFIGURATION_RECORD::METADATA_SOURCE, "RMC, refined"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    const READ_OUTCOME r = LOAD("m", WITH_HEADER({CUBIC_CELL, c.line}));
    ASSERT_EQ(r.status, RETURNED) << r.errors;
    // Both sides go through TEXT<80> and VIEW, so the blank padding after the value is compared
    // too, not only its visible characters.
    EXPECT_EQ(std::string(VIEW(MOD_COMMONS.*c.field)), std::string(VIEW(MAKE_TEXT<80>(c.expected))));
  }
}

TEST_F(ReaderFiles, ReaderBlanksMetadataAtItsStart) {
  // A title left from earlier is set before loading a file that has no metadata lines. The reader
  // must still blank it.
  SET_TEXT(MOD_COMMONS.METADATA_TITLE, "left over");
  const READ_OUTCOME r = LOAD("b", SIMPLE_CONFIG({ATOM}));
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  EXPECT_TRUE(IS_BLANK(VIEW(MOD_COMMONS.METADATA_TITLE)));
}

TEST_F(ReaderFiles, LatticeVectorsAreReadAcrossLines) {
  // (4, 0, 0), (1, 5, 0), (0, 2, 6); the line after the ninth number is a header line.
  const std::vector<std::vector<std::string>> blocks = {
      {"4 0 0 1 5 0 0 2 6"},
      {"  4.0 0.0 0.0", "  1.0 5.0 0.0", "  0.0 2.0 6.0"},
      {"4", "0", "0", "1", "5", "0", "0", "2", "6"},
      {"4 0 0", "", "1 5 0", "   ", "0 2 6"},
      {"4,0,0, 1,5,0", "0 2 6 Metadata title: not a header line"},
  };
  for (const std::vector<std::string>& block : blocks) {
    SCOPED_TRACE(block[0]);
    RESET_MOD_COMMONS();
    // The nine numbers after the keyword line are gathered across as many lines as they take,
    // skipping empty and blank lines. Once the ninth is read, the rest of that line is dropped.
    // That is why the title in the last block stays blank while the owner on the following line is
    // read.
    std::vector<std::string> header = {"Lattice vectors (Ang):"};
    header.insert(header.end(), block.begin(), block.end());
    header.push_back("Metadata owner: next line");
    const READ_OUTCOME r = LOAD("l", WITH_HEADER(header));
    ASSERT_EQ(r.status, RETURNED) << r.errors;
    const MAT3<double>& V = MOD_COMMONS.VECTORS;
    // The record holds half of each given vector, stored vector by vector. For example, (1, 5, 0)
    // becomes 0.5, 2.5, 0 in places three to five.
    const double half[9] = {2, 0, 0, 0.5, 2.5, 0, 0, 1, 3};
    for (int n = 0; n < 9; ++n) EXPECT_EQ(V.v[n], half[n]) << n;
    // The volume is the determinant of the full vectors: 4 * (5 * 6 - 0 * 2) = 120. The halves
    // would give 15.
    EXPECT_EQ(MOD_COMMONS.VOLUME, 120);
    EXPECT_EQ(TRIMMED(MOD_COMMONS.METADATA_OWNER), "next line");
    EXPECT_TRUE(IS_BLANK(VIEW(MOD_COMMONS.METADATA_TITLE)));
    EXPECT_EQ(MOD_COMMONS.CELL_A, 4);  // derived: no cell line
  }
}

TEST_F(ReaderFiles, CellLineGivesParametersAndVectorsGiveGeometry) {
  // When a file has both a cell line and vectors, the cell parameters come from the cell line as
  // written. The volume and the stored vectors come from the vectors: 10 * 10 * 10 gives 1000, and
  // VECTORS(1,1) is half of 10. METRIC(3,3) is 5 squared, the halved third vector dotted with
  // itself.
  const READ_OUTCOME r = LOAD("both", WITH_HEADER({"Cell (Ang/deg): 7 8 9 80 85 95", "Lattice vectors (Ang):",
                                                     "10 0 0", "0 10 0", "0 0 10"}));
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  EXPECT_EQ(R.VOLUME, 1000);
  EXPECT_EQ(R.VECTORS(1, 1), 5);
  EXPECT_EQ(R.VECTORS(2, 1), 0);
  EXPECT_EQ(R.METRIC(3, 3), 25);
  EXPECT_EQ(R.CELL_A, 7);
  EXPECT_EQ(R.CELL_B, 8);
  EXPECT_EQ(R.CELL_C, 9);
  EXPECT_EQ(R.CELL_ALPHA, 80);
  EXPECT_EQ(R.CELL_BETA, 85);
  EXPECT_EQ(R.CELL_GAMMA, 95);
}

TEST_F(ReaderFiles, CellValuesStartAtZeroInEachCall) {
  // The first file fills all six cell values, including a gamma of 95.
  ASSERT_EQ(LOAD("first", WITH_HEADER({"Cell (Ang/deg): 5 6 7 80 85 95"})).status, RETURNED);
  RESET_MOD_COMMONS();
  // A slash after five values ends the list, so gamma is never read from this file. It shows the
  // value the call started with.
  const READ_OUTCOME r = LOAD("second", WITH_HEADER({"Cell (Ang/deg): 10 10 10 90 90 /"}));
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  EXPECT_EQ(MOD_COMMONS.CELL_A, 10);
  EXPECT_EQ(MOD_COMMONS.CELL_BETA, 90);
  EXPECT_EQ(MOD_COMMONS.CELL_GAMMA, 0);  // not the 95 of the first file
}

TEST_F(ReaderFiles, ReaderStopsWithItsOwnMessages) {
  struct CASE {
    std::vector<std::string> header;  // between the version line and the atom count
    std::string message;
  };
  // Both are stops printed to the console. NO_LATTICE comes when neither a cell line nor a full
  // set of vectors was read; NO_ATOMS comes when lattice data exist but no atom block was read.
  const std::string NO_LATTICE = "Info> No lattice information given in rmc6f file\n";
  const std::string NO_ATOMS = "Exit> No atoms found in rmc6f file\n";
  const std::vector<CASE> cases = {
      {{"Metadata title: nothing else"}, NO_LATTICE},
      {{"Lattice vectors (Ang):", "Atoms:"}, NO_LATTICE},            // the vector read fails at "Atoms:"
      {{CUBIC_CELL, "Lattice vectors (Ang):", "Atoms:"}, NO_ATOMS},  // ... and the block is never read
      {{CUBIC_CELL, "Lattice vectors (Ang):", "1 0 0 0 1"}, NO_ATOMS},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.header[0]);
    RESET_MOD_COMMONS();
    const READ_OUTCOME r = LOAD("stop", WITH_HEADER(c.header));
    EXPECT_EQ(r.status, EXIT_STOP);
    EXPECT_EQ(r.console, READING("stop") + c.message);
    // Stops leave the error stream empty; only failed reads write reports there.
    EXPECT_EQ(r.errors, "");
  }
  // A configuration without an atom block.
  RESET_MOD_COMMONS();
  // The count is given but there is no "Atoms:" line, so no block is read.
  const READ_OUTCOME r = LOAD("none", LINES({VERSION_LINE, CUBIC_CELL, "Number of atoms: 3"}));
  EXPECT_EQ(r.status, EXIT_STOP);
  EXPECT_EQ(r.console, READING("none") + NO_ATOMS);
}

TEST_F(ReaderFiles, FailedSecondVectorBlockKeepsTheFirst) {
  // "junk" ends the second vector read, yet the read still returns. The first block's vectors
  // remain: half of 6 is 3, and 6 cubed is 216. The title line after the junk is never dispatched.
  const READ_OUTCOME r = LOAD("keep", LINES({VERSION_LINE, "Lattice vectors (Ang):", "6 0 0 0 6 0 0 0 6",
                                             "Number of atoms: 1", "Atoms:", ATOM, "Lattice vectors (Ang):",
                                             "junk", "Metadata title: never read"}));
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  EXPECT_EQ(MOD_COMMONS.VECTORS(1, 1), 3);
  EXPECT_EQ(MOD_COMMONS.VOLUME, 216);
  EXPECT_TRUE(IS_BLANK(VIEW(MOD_COMMONS.METADATA_TITLE)));
}

// Which lines open the atom block: the keyword ATOMS anywhere in capitals, but
// not the label "Number of types of atoms" that other programs write.
TEST_F(ReaderFiles, AtomsKeywordAndTypesOfAtomsLabel) {
  struct CASE {
    std::string line;
    bool opens_block;
  };
  // Only the text before a line's first colon is upper-cased. So "atoms:" opens the block, while
  // "atoms" after "Remark:" stays lowercase and does not. The types label is passed over only when
  // the line starts with it, with or without a colon.
  const std::vector<CASE> cases = {
      {"Atoms:", true},
      {"   atoms:", true},
      {"Remark: ATOMS follow", true},
      {"Remark: atoms follow", false},
      {"Number of types of atoms: 2", false},
      {"  number of types of atoms 2", false},
      {"Remark: NUMBER OF TYPES OF ATOMS", true},  // only the label is passed over
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    RESET_MOD_COMMONS();
    const READ_OUTCOME r = LOAD("a", LINES({VERSION_LINE, CUBIC_CELL, "Number of atoms: 1", c.line, ATOM}));
    if (c.opens_block) {
      ASSERT_EQ(r.status, RETURNED) << r.errors;
      EXPECT_EQ(MOD_COMMONS.NATOMS, 1);
      EXPECT_EQ(std::string(VIEW(MOD_COMMONS.ELEMENT_SYMBOL(1))), "Si");
    } else {
      EXPECT_EQ(r.status, EXIT_STOP);  // the atom line is passed over as a header line
      EXPECT_EQ(r.console, READING("a") + "Exit> No atoms found in rmc6f file\n");
    }
  }
}

TEST_F(ReaderFiles, LaterAtomCountBeforeTheBlockWins) {
  // Both counts come before "Atoms:", so the second one sets how many lines the block reads: two.
  const READ_OUTCOME r =
      LOAD("two", LINES({VERSION_LINE, CUBIC_CELL, "Number of atoms: 5", "Number of atoms: 2", "Atoms:", ATOM, ATOM}));
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  EXPECT_EQ(MOD_COMMONS.NATOMS, 2);
}

TEST_F(ReaderFiles, HeaderLinesAfterTheBlockAreDispatched) {
  // Header lines after the block go through the same keyword matching as those before it.
  const READ_OUTCOME r = LOAD("after", LINES({VERSION_LINE, CUBIC_CELL, "Number of atoms: 1", "Atoms:", ATOM,
                                              "Metadata title: after the atoms", "Number of moves tried: 8"}));
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  EXPECT_EQ(TRIMMED(MOD_COMMONS.METADATA_TITLE), "after the atoms");
  EXPECT_EQ(MOD_COMMONS.MOVES_TRIED, 8);
}

TEST_F(ReaderFiles, AtomCountAfterTheBlockMayNotExceedIt) {
  struct CASE {
    std::string count;
    int status;
    std::int32_t natoms;
  };
  const std::vector<CASE> cases = {
      {"2", RETURNED, 2},    // the first two atoms are used
      {"3", RETURNED, 3},
      {"4", EXIT_ERROR, 4},  // would point past the arrays
      {"0", EXIT_STOP, 0},   // no atoms left
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.count);
    RESET_MOD_COMMONS();
    const READ_OUTCOME r = LOAD("later", LINES({VERSION_LINE, CUBIC_CELL, "Number of atoms: 3", "Atoms:", ATOM,
                                                "O 0 0 0 2 0 0 0", ATOM, "Number of atoms: " + c.count}));
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(MOD_COMMONS.NATOMS, c.natoms);
    if (c.status == EXIT_ERROR) {
      EXPECT_EQ(r.errors,
                "rmcaverage: error: more atoms declared on line 8 (4) than the atom block holds (3): later.rmc6f\n");
    }
    if (c.status == RETURNED) {
      EXPECT_EQ(MOD_COMMONS.NTYPES, c.natoms == 2 ? 2 : 3);
    }
  }
}

TEST_F(ReaderFiles, HeaderAsOtherProgramsWriteItLoads) {
  // Lines the reader has no keyword for are passed over without error, such as the file counts,
  // density, types label and per-type counts. The parenthesised version line passes because
  // "Version 6f" lies within its first 80 characters.
  const std::string text = LINES({
      "(Version 6f format configuration file)",
      "(Generated by a modelling program)",
      "Metadata owner:     A. Person",
      "Metadata date:      02-03-2021",
      "Metadata material:  SiO2",
      "Metadata comment:   alpha quartz, 1 x 1 x 2 cells",
      "Metadata source:    neutron and X-ray data",
      "Number of neutron files:    1",
      "Number of X-ray files:      1",
      "Number of types of atoms:   2",
      "Atom types present:         Si O",
      "Number of each atom type:   2 2",
      "Number of moves generated:           123456",
      "Number of moves tried:               100000",
      "Number of moves accepted:             51234",
      "Number of prior configuration saves: 7",
      "Number of atoms:                     4",
      "Number density (Ang^-3):             0.06640",
      "Supercell dimensions:                1 1 2",
      "Cell (Ang/deg):     4.913400     4.913400    10.810400    90.000000    90.000000   120.000000",
      "Lattice vectors (Ang):",
      "      4.913400      0.000000      0.000000",
      "     -2.456700      4.255129      0.000000",
      "      0.000000      0.000000     10.810400",
      "Atoms:",
      "     1   Si  [1]   0.470000   0.000000   0.000000     1   0   0   0",
      "     2   Si  [2]   0.470000   0.000000   0.500000     1   0   0   1",
      "     3   O   [1]   0.413500   0.266900   0.059500     2   0   0   0",
      "     4   O   [2]   0.413500   0.266900   0.559500     2   0   0   1",
  });
  const READ_OUTCOME r = LOAD("quartz", text);
  ASSERT_EQ(r.status, RETURNED) << r.errors;
  // There are four atoms of two elements, two of each.
  EXPECT_EQ(r.console, READING("quartz") + "Info> ntypes,ni: 2\n           2           2\n"
                                           "Info> Elements in configuration:\nSi\nO \n");
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  EXPECT_EQ(R.NATOMS, 4);
  EXPECT_EQ(R.MOVES_GENERATED, 123456);
  EXPECT_EQ(R.MOVES_TRIED, 100000);
  EXPECT_EQ(R.MOVES_ACCEPTED, 51234);
  EXPECT_EQ(R.PRIOR_SAVES, 7);
  EXPECT_EQ(R.SUPERCELL(3), 2);
  EXPECT_EQ(TRIMMED(R.METADATA_COMMENT), "alpha quartz, 1 x 1 x 2 cells");
  EXPECT_EQ(R.CELL_C, 10.8104);
  EXPECT_EQ(R.CELL_GAMMA, 120);
  // This is the second vector's x component, halved like every stored vector component.
  EXPECT_EQ(R.VECTORS(1, 2), -2.4567 * 0.5);
  // The leading index sets ATOM_NUMBER and the bracketed number sets ATOM_LABEL, so atom 4's "[2]"
  // gives 2.
  EXPECT_EQ(R.ATOM_NUMBER(4), 4);
  EXPECT_EQ(R.ATOM_LABEL(4), 2);
  // The trailing integers are the reference number, then the reference cell: the third atom's "2"
  // and the fourth atom's last "1".
  EXPECT_EQ(R.REFERENCE_NUMBER(3), 2);
  EXPECT_EQ(R.REFERENCE_CELL(4, 3), 1);
  // Fractional coordinates are stored as 2x - 1, so z = 0.5595 becomes 0.119.
  EXPECT_DOUBLE_EQ(R.ATOMS(3, 4), 2 * 0.5595 - 1);
}

}  // namespace
