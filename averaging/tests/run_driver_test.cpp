// The main program in-process: the name dialogue with its retries, the header
// capture, the closing pause, exit statuses, and which files an early end
// leaves behind. Standard input is a memory text, the console collects in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "averaging/main_state.h"
#include "averaging/run_driver.h"
#include "averaging/tests/run_fixtures.h"
#include "config/cell_geometry.h"
#include "config/mod_commons.h"
#include "config/text/text_input.h"
#include "config/text/text_output.h"

namespace {

const std::string VERSION_LINE = "(Version 6f format configuration file)\n";
const std::string HEADER =
    "Number of atoms:                     4\n"
    "Supercell dimensions:                2  1  1\n"
    "Cell (Ang/deg):     10.000000    5.000000    5.000000   90.000000   90.000000   90.000000\n";
// Two sites over two unit cells along a.
const std::string ATOM_LINES =
    "     1   Si   0.100000    0.200000    0.300000     1   0   0   0\n"
    "     2   Si   0.600000    0.200000    0.300000     1   1   0   0\n"
    "     3   O    0.300000    0.500000    0.500000     2   0   0   0\n"
    "     4   O    0.820000    0.520000    0.500000     2   1   0   0\n";
const std::string CONFIG = VERSION_LINE + HEADER + "Atoms:\n" + ATOM_LINES;

class MainProgram : public MAIN_PROGRAM_RUN {
 protected:
  // The header lines the run kept, as texts of 100 characters.
  static std::vector<std::string> CAPTURED() {
    std::vector<std::string> lines;
    for (const TEXT<100>& t : MAIN.TITLELINE) lines.emplace_back(VIEW(t));
    return lines;
  }
};

// ----------------------------------------------------------- the dialogue

TEST_F(MainProgram, NameDialogue) {
  struct CASE {
    const char* what;
    std::vector<std::string> files;    // each holds CONFIG
    std::vector<std::string> folders;  // created first
    std::string input;
    std::string opened;                // CONFIG_NAME without trailing blanks
    std::string dialogue;              // the console up to the reader's first line
  };
  const std::string a80(80, 'a');
  const std::vector<CASE> cases = {
      {"missing file, then found", {"sample.rmc6f"}, {}, "nofile\nsample\n\n", "sample", PROMPT + RETRY + PROMPT},
      {"words after the name", {"run1.rmc6f"}, {}, "run1 more words\n\n", "run1", PROMPT},
      {"unquoted slash ends the name", {"data.rmc6f", "data/run1.rmc6f"}, {"data"}, "data/run1\n\n", "data", PROMPT},
      // Every file name is prefixed whole, so the report and table need folders of their own.
      {"quoted slash reaches a folder", {"data.rmc6f", "data/run1.rmc6f"},
       {"data", "Thermal_ellipsoids_data", "Cart_coord_data"}, "'data/run1'\n\n", "data/run1", PROMPT},
      {"quoted blank stays in the name", {"my run.rmc6f"}, {}, "\"my run\"\n\n", "my run", PROMPT},
      {"quoted trailing blanks never reach the file", {"sample.rmc6f"}, {}, "'sample   '\n\n", "sample", PROMPT},
      {"the name ends at its closing quote", {"sam.rmc6f", "sample.rmc6f"}, {}, "'sam'ple\n\n", "sam", PROMPT},
      {"empty and blank lines passed over", {"sample.rmc6f"}, {}, "\n   \n\nsample\n\n", "sample", PROMPT},
      {"answer cut to 80 characters", {a80 + ".rmc6f"}, {}, a80 + "bcdef\n\n", a80, PROMPT},
      {"a folder is not a file", {"sample.rmc6f"}, {"dir.rmc6f"}, "dir\nsample\n\n", "sample", PROMPT + RETRY + PROMPT},
      {"no value keeps the blank name", {".rmc6f"}, {}, "/\n\n", "", PROMPT},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& d : c.folders) std::filesystem::create_directory(d);
    for (const std::string& f : c.files) WRITE_FILE(f, CONFIG);
    EXPECT_EQ(RUN(c.input), 0) << errors_;
    EXPECT_EQ(std::string(CONFIG_NAME_TRIMMED()), c.opened);
    EXPECT_EQ(console_.substr(0, c.dialogue.size()), c.dialogue);
    EXPECT_TRUE(console_.substr(c.dialogue.size()).starts_with(" Reading configuration file ")) << console_;
    EXPECT_TRUE(std::filesystem::exists(c.opened + ".cif"));
    // The rest of the answer's line is not read again: one ENTER ends the pause.
    EXPECT_TRUE(console_.ends_with("\n" + CLOSING) && !console_.ends_with(CLOSING + CLOSING)) << console_;
    CLEAR_FOLDER();
  }
}

TEST_F(MainProgram, EndOfInputAtTheNamePromptIsAnErrorReport) {
  struct CASE {
    std::string input;
    std::string console;
  };
  const std::vector<CASE> cases = {
      {"", PROMPT},
      {"\n  \n", PROMPT},
      {"nofile\n", PROMPT + RETRY + PROMPT},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(RUN(c.input), 2) << c.input;
    EXPECT_EQ(console_, c.console);
    EXPECT_NE(errors_.find("standard input"), std::string::npos) << errors_;
  }
}

// ------------------------------------------------------- header capture

TEST_F(MainProgram, HeaderCapture) {
  std::string filler28;
  for (int k = 1; k <= 25; ++k) filler28 += "Comment line " + std::to_string(k) + "\n";
  std::string filler38 = filler28;
  for (int k = 26; k <= 35; ++k) filler38 += "Comment line " + std::to_string(k) + "\n";
  struct CASE {
    const char* what;
    std::string file;
    int status;
    int nlines;
    int index;          // 0-based captured line to look at, -1 for none
    std::string line;   // its expected 100 characters
  };
  const std::vector<CASE> cases = {
      {"first line Atoms:", "Atoms:\n" + ATOM_LINES, 1, 1, 0, PAD("Atoms:", 100)},
      {"exactly 30 lines", VERSION_LINE + HEADER + filler28 + "Atoms:\n" + ATOM_LINES, 0, 30, 29, PAD("Atoms:", 100)},
      {"more than 30 lines", VERSION_LINE + HEADER + filler38 + "Atoms:\n" + ATOM_LINES, 0, 40, 39, PAD("Atoms:", 100)},
      {"trailing blanks after Atoms:", VERSION_LINE + HEADER + "Atoms:    \n" + ATOM_LINES, 0, 5, 4,
       PAD("Atoms:", 100)},
      {"CR LF line ends", "(Version 6f format configuration file)\r\nNumber of atoms: 4\r\nSupercell dimensions: 2 1 1\r\n"
                          "Cell (Ang/deg): 10 5 5 90 90 90\r\nAtoms:\r\n" + ATOM_LINES,
       0, 5, 1, PAD("Number of atoms: 4", 100)},
      {"long line cut, short line padded",
       VERSION_LINE + "Metadata comment: " + std::string(102, 'c') + "\nComment xy\n" + HEADER + "Atoms:\n" + ATOM_LINES, 0,
       7, 1, "Metadata comment: " + std::string(82, 'c')},
      {"short line padded", VERSION_LINE + "Comment xy\n" + HEADER + "Atoms:\n" + ATOM_LINES, 0, 6, 1,
       PAD("Comment xy", 100)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    WRITE_FILE("sample.rmc6f", c.file);
    EXPECT_EQ(RUN("sample\n\n"), c.status) << errors_;
    EXPECT_EQ(MAIN.NLINES, c.nlines);
    ASSERT_EQ(MAIN.TITLELINE.size(), static_cast<std::size_t>(c.nlines));
    EXPECT_EQ(CAPTURED()[c.index], c.line);
  }
}

// Only "Atoms:" itself ends the capture: other spellings, which the reader
// takes for the start of an atom block, are kept as header lines. Here each
// opens a first block and the real "Atoms:" a second one with the same atoms.
TEST_F(MainProgram, OtherSpellingsOfAtomsDoNotEndTheCapture) {
  for (const std::string variant : {"ATOMS:", " Atoms:", "atoms:", "Atoms", "Atoms: 4"}) {
    SCOPED_TRACE(variant);
    WRITE_FILE("sample.rmc6f", VERSION_LINE + HEADER + variant + "\n" + ATOM_LINES + "Atoms:\n" + ATOM_LINES);
    EXPECT_EQ(RUN("sample\n\n"), 0) << errors_;
    ASSERT_EQ(MAIN.NLINES, 4 + 1 + 4 + 1);
    const auto lines = CAPTURED();
    EXPECT_EQ(lines[4], PAD(variant, 100));
    EXPECT_EQ(lines[9], PAD("Atoms:", 100));
    // The average configuration carries the same lines back.
    const auto average = FILE_LINES("sampleAVERAGE.rmc6f");
    ASSERT_EQ(average.size(), 10u + 4u);
    EXPECT_EQ(average[4], PAD(variant, 100));
  }
}

TEST_F(MainProgram, FileWithoutTheLineAtomsIsAnErrorReport) {
  struct CASE {
    std::string file;
    std::string where;  // in the report
  };
  const std::vector<CASE> cases = {
      {VERSION_LINE + HEADER, "(after line 4)"},
      {VERSION_LINE + HEADER + "ATOMS:\n" + ATOM_LINES, "(after line 9)"},
      {VERSION_LINE + HEADER + "Atoms", "(after line 5)"},  // a last line without LF counts
      {"", "(the file is empty)"},
  };
  for (const CASE& c : cases) {
    WRITE_FILE("sample.rmc6f", c.file);
    EXPECT_EQ(RUN("sample\n\n"), 2);
    EXPECT_EQ(errors_, "rmcaverage: error: unexpected end of file before the line \"Atoms:\" " + c.where +
                           ": sample.rmc6f\n");
    EXPECT_FALSE(std::filesystem::exists("sample.cif"));
  }
}

// ------------------------------------------------------- closing pause

TEST_F(MainProgram, ClosingPause) {
  struct CASE {
    std::string answer;
    int prompts;
  };
  const std::vector<CASE> cases = {
      {"\n", 1}, {"\r\n", 1}, {"", 1}, {" \n\n", 2}, {"xyz\n \n", 3}, {"xyz\n\nmore\n", 2},
  };
  WRITE_FILE("sample.rmc6f", CONFIG);
  for (const CASE& c : cases) {
    EXPECT_EQ(RUN("sample\n" + c.answer), 0) << errors_;
    std::string tail;
    for (int k = 0; k < c.prompts; ++k) tail += CLOSING;
    EXPECT_TRUE(console_.ends_with("\n" + tail)) << console_;
    EXPECT_FALSE(console_.ends_with(CLOSING + tail));
  }
}

// ----------------------------------------------- whole runs and early ends

TEST_F(MainProgram, NormalRunWritesTheFourFiles) {
  WRITE_FILE("sample.rmc6f", CONFIG);
  EXPECT_EQ(RUN("sample\n\n"), 0) << errors_;
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(FILE_LINES("sample.cif").size(), 27u + 2u + 9u + 2u);
  EXPECT_EQ(FILE_LINES("Thermal_ellipsoids_sample.txt").size(), 1u + 2u + 2u * 17u);
  EXPECT_EQ(FILE_LINES("sampleAVERAGE.rmc6f").size(), 5u + 4u);
  EXPECT_EQ(FILE_LINES("Cart_coord_sample.txt").size(), 6u + 4u);
  EXPECT_TRUE(console_.starts_with(PROMPT + " Reading configuration file sample.rmc6f\n"));
  EXPECT_TRUE(console_.ends_with("\n" + CLOSING));
}

// After a run, each atom's minimum-image distance from the origin of its own
// unit cell. A supercell of 30 x 5 x 5 angstrom, three cells along a: atom 3
// has crossed the supercell's edge from cell 2 (0.005 is 1/3 + 0.005 of a
// supercell past its origin at 2/3), atom 4 is across the single cell along b
// (0.98 is -0.02 cell from its origin).
TEST_F(MainProgram, DistanceFromTheCellOriginAfterARun) {
  const std::string config = VERSION_LINE +
                             "Supercell dimensions:                3  1  1\n"
                             "Cell (Ang/deg):     30.0  5.0  5.0  90.0  90.0  90.0\n"
                             "Atoms:\n"
                             "     1   Si   0.100000    0.200000    0.300000     1   0   0   0\n"
                             "     2   Si   0.400000    0.200000    0.300000     1   1   0   0\n"
                             "     3   Si   0.005000    0.200000    0.300000     1   2   0   0\n"
                             "     4   O    0.900000    0.980000    0.500000     2   2   0   0\n";
  WRITE_FILE("sample.rmc6f", config);
  ASSERT_EQ(RUN("sample\n\n"), 0) << errors_;
  // Offsets in angstrom along a, b, c, worked out by hand.
  const double offset[4][3] = {{3.0, 1.0, 1.5}, {2.0, 1.0, 1.5}, {10.15, 1.0, 1.5}, {7.0, -0.1, 2.5}};
  for (int i = 1; i <= 4; ++i) {
    const double* o = offset[i - 1];
    EXPECT_NEAR(EX_DISTANCE(i), std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]), 1e-12) << "atom " << i;
  }
  // The run keeps no coordinate sets; made from their definitions (X1 the box
  // coordinate, X0 = 2n / N - 1), they give the very same bits.
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  EXPECT_FALSE(R.X0.ALLOCATED() || R.X1.ALLOCATED());
  double derived[5];
  for (int i = 1; i <= 4; ++i) derived[i] = EX_DISTANCE(i);
  ARRAY1<double>* box[3] = {&R.X1, &R.Y1, &R.Z1};
  ARRAY1<double>* origin[3] = {&R.X0, &R.Y0, &R.Z0};
  for (int k = 0; k < 3; ++k) {
    box[k]->ALLOCATE(4);
    origin[k]->ALLOCATE(4);
    for (int i = 1; i <= 4; ++i) {
      (*box[k])(i) = R.ATOMS(k + 1, i);
      (*origin[k])(i) = (R.REFERENCE_CELL(i, k + 1) * 2.0) / R.SUPERCELL(k + 1) - 1.0;
    }
  }
  for (int i = 1; i <= 4; ++i) {
    const double from_sets = EX_DISTANCE(i);
    EXPECT_EQ(std::memcmp(&from_sets, &derived[i], sizeof from_sets), 0) << "atom " << i;
  }
  EXPECT_TRUE(std::isnan(EX_DISTANCE(5)));
}

// Site 2 carries no atom: NaN averages and tensor, symbol X, and the run goes
// on to its normal end.
TEST_F(MainProgram, SiteWithoutAtomsRunsToTheEnd) {
  const std::string config = VERSION_LINE + HEADER + "Atoms:\n" +
                             "     1   Si   0.100000    0.200000    0.300000     1   0   0   0\n"
                             "     2   Si   0.600000    0.200000    0.300000     1   1   0   0\n"
                             "     3   O    0.300000    0.500000    0.500000     3   0   0   0\n"
                             "     4   O    0.820000    0.520000    0.500000     3   1   0   0\n";
  WRITE_FILE("sample.rmc6f", config);
  EXPECT_EQ(RUN("sample\n\n"), 0) << errors_;
  const auto cif = FILE_LINES("sample.cif");
  ASSERT_EQ(cif.size(), 27u + 3u + 9u + 3u);
  EXPECT_EQ(cif[28], L("····X2·····X·1.0000·········NaN·······NaN·······NaN"));
  EXPECT_EQ(cif[40], L("····X2·········NaN········NaN········NaN········NaN········NaN········NaN"));
  const auto report = FILE_LINES("Thermal_ellipsoids_sample.txt");
  ASSERT_EQ(report.size(), 1u + 3u + 3u * 17u);
  EXPECT_EQ(report[2], L("·········2···················NaN············NaN············NaN"));
  EXPECT_TRUE(console_.ends_with("\n" + CLOSING));
}

// Files whose step the run did not reach keep their old content.
TEST_F(MainProgram, StopsBeforeTheReportsLeaveOldFilesAlone) {
  struct CASE {
    const char* what;
    std::string file;
    int status;
  };
  std::string no_reference_numbers = VERSION_LINE + HEADER + "Atoms:\n";
  for (int i = 1; i <= 4; ++i) no_reference_numbers += "Si 0.1 0.2 0.3\n";
  const std::vector<CASE> cases = {
      {"wrong version line", "Version 5\n" + HEADER + "Atoms:\n" + ATOM_LINES, 1},
      {"atoms without reference numbers", no_reference_numbers, 2},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : SAMPLE_OUTPUTS) WRITE_FILE(f, "old\n");
    WRITE_FILE("sample.rmc6f", c.file);
    EXPECT_EQ(RUN("sample\n\n"), c.status);
    for (const std::string& f : SAMPLE_OUTPUTS) EXPECT_EQ(READ_FILE(f), "old\n") << f;
    EXPECT_FALSE(console_.ends_with(CLOSING));
  }
}

// The Cartesian table cannot be created: the run ends there, the files
// already open keep what was written, the average configuration is complete.
TEST_F(MainProgram, EarlyEndLeavesOpenFilesWithTheirLines) {
  WRITE_FILE("sample.rmc6f", CONFIG);
  std::filesystem::create_directory("Cart_coord_sample.txt");
  EXPECT_EQ(RUN("sample\n\n"), 2);
  EXPECT_NE(errors_.find("Cart_coord_sample.txt"), std::string::npos) << errors_;
  EXPECT_EQ(FILE_LINES("Thermal_ellipsoids_sample.txt").size(), 1u + 2u);
  const auto cif = FILE_LINES("sample.cif");
  ASSERT_EQ(cif.size(), 27u + 2u);
  EXPECT_EQ(cif.back(), "    O2     O 1.0000      0.6200    0.0100    0.5000");
  EXPECT_EQ(FILE_LINES("sampleAVERAGE.rmc6f").size(), 5u + 4u);
  EXPECT_FALSE(console_.ends_with(CLOSING));
}

}  // namespace
