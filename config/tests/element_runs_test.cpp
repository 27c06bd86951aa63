// Element runs: the run count and lengths, and their console lines, for the
// symbol sequences where runs differ from elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/element_runs.h"
#include "config/mod_commons.h"
#include "config/text/text_output.h"

namespace {

// Runs CALCULATE_NI on these symbols (each padded to two characters).
std::string RUNS_OF(const std::vector<std::string>& symbols) {
  // Resets the record so that NI and NTYPES from an earlier case cannot carry over. The symbols
  // are set directly, with no file read.
  RESET_MOD_COMMONS();
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  R.NATOMS = static_cast<std::int32_t>(symbols.size());
  R.ELEMENT_SYMBOL.ALLOCATE(R.NATOMS);
  for (std::size_t i = 0; i < symbols.size(); ++i) R.ELEMENT_SYMBOL(i + 1) = MAKE_TEXT<2>(symbols[i]);
  // The console goes to memory only around CALCULATE_NI, so the returned text holds just its
  // lines.
  SET_CONSOLE_TO_MEMORY(true);
  CALCULATE_NI();
  std::string console = CONSOLE().memory;
  SET_CONSOLE_TO_MEMORY(false);
  return console;
}

// Right-justifies v in twelve columns, the width of each run length on the ntypes,ni line: 2
// becomes eleven blanks and "2".
std::string FIELD12(int v) {
  std::string s = std::to_string(v);
  return std::string(12 - s.size(), ' ') + s;
}

// A run is a stretch of equal consecutive symbols. Si Si O O Si is two elements but three runs, of
// lengths 2, 2 and 1.
TEST(ElementRuns, CountsRunsNotElements) {
  struct CASE {
    std::vector<std::string> symbols;
    std::vector<std::int32_t> ni;
    std::string console;
  };
  const std::vector<CASE> cases = {
      {{"Si", "Si", "O", "O", "Si"},
       {2, 2, 1},
       "Info> ntypes,ni: 3\n" + FIELD12(2) + FIELD12(2) + FIELD12(1) +
           "\nInfo> Elements in configuration:\nSi\nO \nSi\n"},
      {{"Fe"}, {1}, "Info> ntypes,ni: 1\n" + FIELD12(1) + "\nInfo> Elements in configuration:\nFe\n"},
      {{"O", "O", "O", "O"}, {4}, "Info> ntypes,ni: 1\n" + FIELD12(4) + "\nInfo> Elements in configuration:\nO \n"},
      {{"Si", "SI"}, {1, 1},  // letter case counts
       "Info> ntypes,ni: 2\n" + FIELD12(1) + FIELD12(1) + "\nInfo> Elements in configuration:\nSi\nSI\n"},
      {{"Na", "Cl", "Na", "Cl"}, {1, 1, 1, 1},
       "Info> ntypes,ni: 4\n" + FIELD12(1) + FIELD12(1) + FIELD12(1) + FIELD12(1) +
           "\nInfo> Elements in configuration:\nNa\nCl\nNa\nCl\n"},
      // Seven runs: six lengths fill a line, the seventh goes on the next.
      {{"A", "B", "B", "C", "D", "E", "F", "G", "G", "G"}, {1, 2, 1, 1, 1, 1, 3},
       "Info> ntypes,ni: 7\n" + FIELD12(1) + FIELD12(2) + FIELD12(1) + FIELD12(1) + FIELD12(1) + FIELD12(1) + "\n" +
           FIELD12(3) + "\nInfo> Elements in configuration:\nA \nB \nC \nD \nE \nF \nG \n"},
  };
  for (const CASE& c : cases) {
    const std::string console = RUNS_OF(c.symbols);
    const CONFIGURATION_RECORD& R = MOD_COMMONS;
    EXPECT_EQ(console, c.console);
    // ASSERT stops a case whose run count is wrong before NI is indexed up to NTYPES.
    ASSERT_EQ(R.NTYPES, static_cast<std::int32_t>(c.ni.size()));
    ASSERT_EQ(R.NI.SIZE(), R.NTYPES);
    // The run lengths must add up to NATOMS. The sum is kept in 64 bits.
    std::int64_t total = 0;
    for (std::int32_t t = 1; t <= R.NTYPES; ++t) {
      EXPECT_EQ(R.NI(t), c.ni[t - 1]) << "run " << t;
      total += R.NI(t);
    }
    EXPECT_EQ(total, R.NATOMS);
  }
}

// Thirteen alternating Na and Cl symbols give thirteen runs of length 1, printed six to a line:
// six, six, then one.
TEST(ElementRuns, ThirteenRunsTakeThreeLengthLines) {
  std::vector<std::string> symbols;
  for (int t = 0; t < 13; ++t) symbols.push_back(t % 2 ? "Cl" : "Na");
  const std::string console = RUNS_OF(symbols);
  std::string six;
  for (int k = 0; k < 6; ++k) six += FIELD12(1);
  EXPECT_EQ(console.substr(0, console.find("Info> Elements")),
            "Info> ntypes,ni: 13\n" + six + "\n" + six + "\n" + FIELD12(1) + "\n");
}

}  // namespace
