// Average configuration: header lines written back at 100 columns, the two
// single corrections of each fraction, the atom record with its integer fields
// and overflow, the atom index beyond six digits written in full, and the
// block path against the general record at indices of every length.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "averaging/main_state.h"
#include "averaging/reports.h"
#include "averaging/tests/run_fixtures.h"
#include "config/mod_commons.h"

namespace {

class AverageConfig : public SAMPLE_RUN {
 protected:
  void SetUp() override {
    SAMPLE_RUN::SetUp();
    for (const char* line : {"(Version 6f format configuration file)", "Number of atoms:  3", "Atoms:"})
      MAIN.TITLELINE.push_back(MAKE_TEXT<100>(line));
    MAIN.NLINES = 3;
    for (int k = 1; k <= 3; ++k) MOD_COMMONS.SUPERCELL(k) = 4;
  }
  // n atoms of symbol "Si" in cell (0, 0, 0), atom i on site i; averages 0.
  static void SET_ATOMS(std::int32_t n, std::int32_t nsites) {
    CONFIGURATION_RECORD& R = MOD_COMMONS;
    R.NATOMS = n;
    R.ELEMENT_SYMBOL.ALLOCATE(n);
    R.REFERENCE_NUMBER.ALLOCATE(n);
    R.REFERENCE_CELL.ALLOCATE(n, 3);
    for (std::int32_t i = 1; i <= n; ++i) {
      SET_TEXT(R.ELEMENT_SYMBOL(i), "Si");
      R.REFERENCE_NUMBER(i) = nsites == n ? i : 1;
      for (int k = 1; k <= 3; ++k) R.REFERENCE_CELL(i, k) = 0;
    }
    MAIN.NSITES = nsites;
    for (ARRAY1<double>* a : {&MAIN.XAVERAGE, &MAIN.YAVERAGE, &MAIN.ZAVERAGE}) {
      a->ALLOCATE(nsites);
      for (std::int32_t s = 1; s <= nsites; ++s) (*a)(s) = 0.0;
    }
  }
  static std::vector<std::string> WRITTEN() {
    WRITE_AVERAGE_CONFIG();
    return FILE_LINES("sampleAVERAGE.rmc6f");
  }
};

TEST_F(AverageConfig, WithoutAtomsHoldsTheHeaderAt100Columns) {
  MAIN.TITLELINE.insert(MAIN.TITLELINE.begin() + 1, MAKE_TEXT<100>(std::string(100, 'x')));
  MAIN.NLINES = 4;
  const std::vector<std::string> expected = {
      "(Version 6f format configuration file)" + std::string(62, ' '), std::string(100, 'x'),
      "Number of atoms:  3" + std::string(81, ' '), "Atoms:" + std::string(94, ' ')};
  EXPECT_EQ(WRITTEN(), expected);
}

// Cell index plus site average over the cell count, then at most one
// correction down (at 1 or more) and one up (below 0), in that order.
TEST_F(AverageConfig, FractionIsCorrectedOnceEachWay) {
  struct CASE {
    std::int32_t cell;
    double average;
    std::string field;
  };
  const std::vector<CASE> cases = {
      {3, 1.02, L("··0.0050000")},         // 1.005 -> 0.005
      {0, -0.02, L("··0.9950000")},        // -0.005 -> 0.995
      {3, 1.0, L("··0.0000000")},          // exactly 1 -> 0
      {0, 0.0, L("··0.0000000")},          // exactly 0 stays
      {1, 0.25, L("··0.3125000")},         // no correction
      {8, 0.5, L("··1.1250000")},          // 2.125: one correction only
      {-5, 0.5, L("·-0.1250000")},         // -1.125: one correction only
      {3, 0.99999999, L("··1.0000000")},   // just below 1, rounds to 1
      {2, NaN, L("········NaN")},
  };
  const std::int32_t n = static_cast<std::int32_t>(cases.size());
  SET_ATOMS(n, n);
  for (std::int32_t i = 1; i <= n; ++i) {
    MOD_COMMONS.REFERENCE_CELL(i, 1) = cases[i - 1].cell;
    MAIN.XAVERAGE(i) = cases[i - 1].average;
    MAIN.YAVERAGE(i) = 0.5;   // cell 0 of 4: 0.125
    MAIN.ZAVERAGE(i) = 0.25;  // 0.0625
  }
  const auto lines = WRITTEN();
  ASSERT_EQ(lines.size(), 3u + cases.size());
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::string& line = lines[2 + i];
    EXPECT_EQ(line.substr(10, 11), cases[i - 1].field) << "cell " << cases[i - 1].cell << " average "
                                                       << cases[i - 1].average;
    EXPECT_EQ(line.substr(21, 22), L("··0.1250000··0.0625000"));
  }
}

// Index, the atom's own symbol (not the site's), three fractions, reference
// number and cell indices in four columns each, asterisks beyond them.
TEST_F(AverageConfig, AtomRecords) {
  struct CASE {
    const char* symbol;
    std::int32_t s, na, nb, nc;
    std::string line;
  };
  const std::vector<CASE> cases = {
      {"O ", 1, 0, 0, 0, L("·····1··O···0.1250000··0.1250000··0.1250000···1···0···0···0")},
      {"Si", 9999, 1234, 2, 3, L("·····2··Si307.6250000··0.6250000··0.875000099991234···2···3")},
      {"si", 10000, -100, 999, 0, L("·····3··si-23.8750000248.8750000··0.1250000****-100·999···0")},
      {"Ca", 1, -1000, 10000, -99, L("·····4··Ca**********************-23.6250000···1********·-99")},
  };
  const std::int32_t n = static_cast<std::int32_t>(cases.size());
  SET_ATOMS(n, 10000);
  for (std::int32_t s = 1; s <= 10000; ++s) MAIN.XAVERAGE(s) = MAIN.YAVERAGE(s) = MAIN.ZAVERAGE(s) = 0.5;
  MAIN.CHEM_SYMB.ALLOCATE(10000);
  for (std::int32_t s = 1; s <= 10000; ++s) SET_TEXT(MAIN.CHEM_SYMB(s), "Xx");
  for (std::int32_t i = 1; i <= n; ++i) {
    const CASE& c = cases[i - 1];
    SET_TEXT(MOD_COMMONS.ELEMENT_SYMBOL(i), c.symbol);
    MOD_COMMONS.REFERENCE_NUMBER(i) = c.s;
    MOD_COMMONS.REFERENCE_CELL(i, 1) = c.na;
    MOD_COMMONS.REFERENCE_CELL(i, 2) = c.nb;
    MOD_COMMONS.REFERENCE_CELL(i, 3) = c.nc;
  }
  const auto lines = WRITTEN();
  ASSERT_EQ(lines.size(), 3u + cases.size());
  for (std::int32_t i = 1; i <= n; ++i) {
    EXPECT_EQ(lines[2 + i], cases[i - 1].line) << "atom " << i;
    EXPECT_EQ(lines[2 + i].size(), 59u);
  }
}

// The atom records are formatted in blocks straight into the file: over
// several blocks and a partial one, each is what the one-record writer gives.
TEST_F(AverageConfig, RecordsAcrossBlocksMatchTheRecordWriter) {
  const std::int32_t n = static_cast<std::int32_t>(2 * RECORDS_PER_ROOM + 11);
  SET_ATOMS(n, n);
  std::mt19937_64 g(9);
  std::uniform_real_distribution<double> average(0.0, 1.0);
  const char* symbols[] = {"O ", "Si", "Ti", "Sr"};
  OUTPUT_CHANNEL want;
  OPEN_MEMORY_OUTPUT(want, true);
  for (std::int32_t i = 1; i <= n; ++i) {
    SET_TEXT(MOD_COMMONS.ELEMENT_SYMBOL(i), symbols[g() % 4]);
    const double a[3] = {average(g), average(g), average(g)};
    std::int32_t c[3];
    for (int k = 1; k <= 3; ++k) MOD_COMMONS.REFERENCE_CELL(i, k) = c[k - 1] = static_cast<std::int32_t>(g() % 4);
    MAIN.XAVERAGE(i) = a[0];
    MAIN.YAVERAGE(i) = a[1];
    MAIN.ZAVERAGE(i) = a[2];
    // Inside the supercell of 4 cells a side: no correction applies.
    WRITE_RECORD(want, AVERAGE_ATOM_LINE,
                 {i, VIEW(MOD_COMMONS.ELEMENT_SYMBOL(i)), (c[0] + a[0]) / 4.0, (c[1] + a[1]) / 4.0,
                  (c[2] + a[2]) / 4.0, i, c[0], c[1], c[2]});
  }
  const auto lines = WRITTEN();
  const std::vector<std::string> expected = CRLF_LINES(want.memory);
  ASSERT_EQ(lines.size(), 3u + static_cast<std::size_t>(n));
  for (std::int32_t i = 1; i <= n; ++i) ASSERT_EQ(lines[2 + i], expected[i - 1]) << "atom " << i;
}

// Many atoms on few sites: the fractions of a site and cell are copied from
// texts made once, and atoms in cells outside the supercell format their own.
// Every record, both kinds mixed over several blocks, is what the one-record
// writer gives; the averages include ones that get corrected and a NaN.
TEST_F(AverageConfig, ManyAtomsOnFewSitesMatchTheRecordWriter) {
  const std::int32_t n = static_cast<std::int32_t>(2 * RECORDS_PER_ROOM + 11);
  const std::int32_t nsites = 5;
  SET_ATOMS(n, nsites);
  const double averages[nsites][3] = {
      {0.0, 0.5, 0.25}, {1.0, -0.02, 0.999999999}, {0.123456789, 0.87654321, 0.0625}, {NaN, NaN, NaN}, {-1.5, 2.5, 0.3}};
  for (std::int32_t s = 1; s <= nsites; ++s) {
    MAIN.XAVERAGE(s) = averages[s - 1][0];
    MAIN.YAVERAGE(s) = averages[s - 1][1];
    MAIN.ZAVERAGE(s) = averages[s - 1][2];
  }
  // The rule of the file: one correction each way, the second testing the first.
  auto fraction = [](std::int32_t cell, double average) {
    double f = (static_cast<double>(cell) + average) / 4.0;
    if (f >= 1.0) f = f - 1.0;
    if (f < 0.0) f = f + 1.0;
    return f;
  };
  std::mt19937_64 g(17);
  OUTPUT_CHANNEL want;
  OPEN_MEMORY_OUTPUT(want, true);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t s = 1 + static_cast<std::int32_t>(g() % nsites);
    MOD_COMMONS.REFERENCE_NUMBER(i) = s;
    std::int32_t c[3];
    for (int k = 1; k <= 3; ++k) {
      // Mostly inside the 4 cells; now and then before, at or beyond the edge.
      c[k - 1] = g() % 8 == 0 ? static_cast<std::int32_t>(g() % 13) - 6 : static_cast<std::int32_t>(g() % 4);
      MOD_COMMONS.REFERENCE_CELL(i, k) = c[k - 1];
    }
    WRITE_RECORD(want, AVERAGE_ATOM_LINE,
                 {i, VIEW(MOD_COMMONS.ELEMENT_SYMBOL(i)), fraction(c[0], MAIN.XAVERAGE(s)),
                  fraction(c[1], MAIN.YAVERAGE(s)), fraction(c[2], MAIN.ZAVERAGE(s)), s, c[0], c[1], c[2]});
  }
  const auto lines = WRITTEN();
  const std::vector<std::string> expected = CRLF_LINES(want.memory);
  ASSERT_EQ(lines.size(), 3u + static_cast<std::size_t>(n));
  for (std::int32_t i = 1; i <= n; ++i) ASSERT_EQ(lines[2 + i], expected[i - 1]) << "atom " << i;
}

// Six asterisks would make the file unreadable: from 1000000 on the index is
// written in full and the rest of the record is unchanged.
TEST_F(AverageConfig, IndexBeyondSixDigitsIsWrittenInFull) {
  const std::int32_t n = 1000001;
  SET_ATOMS(n, 1);
  MAIN.XAVERAGE(1) = 0.5;
  WRITE_AVERAGE_CONFIG();
  const std::string text = READ_FILE("sampleAVERAGE.rmc6f");
  const std::string rest = L("··Si··0.1250000··0.0000000··0.0000000···1···0···0···0\r\n");
  const std::string tail = "999999" + rest + "1000000" + rest + "1000001" + rest;
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.size(), 3u * 102u + 999999u * 61u + 2u * 62u);
}

// The writer's ranges of 1..NATOMS and the one range of a single index, at
// and around each change of layout: 1000000, 10000000 and 100000000.
TEST_F(AverageConfig, IndexRangesSplitWhereTheIndexLengthChanges) {
  constexpr std::int32_t MOST = std::numeric_limits<std::int32_t>::max();
  constexpr INDEX_LAYOUT I6 = INDEX_LAYOUT::I6, I7 = INDEX_LAYOUT::I7, I8 = INDEX_LAYOUT::I8,
                         GENERAL = INDEX_LAYOUT::GENERAL;
  struct CASE {
    std::int32_t first, last;
    std::vector<INDEX_RANGE> ranges;
  };
  const std::vector<CASE> cases = {
      {1, 0, {}},
      {1, 1, {{1, 1, I6}}},
      {1, 999999, {{1, 999999, I6}}},
      {1, 1000000, {{1, 999999, I6}, {1000000, 1000000, I7}}},
      {1, 1000001, {{1, 999999, I6}, {1000000, 1000001, I7}}},
      {1, 9999999, {{1, 999999, I6}, {1000000, 9999999, I7}}},
      {1, 10000000, {{1, 999999, I6}, {1000000, 9999999, I7}, {10000000, 10000000, I8}}},
      {1, 10000001, {{1, 999999, I6}, {1000000, 9999999, I7}, {10000000, 10000001, I8}}},
      {1, 99999999, {{1, 999999, I6}, {1000000, 9999999, I7}, {10000000, 99999999, I8}}},
      {1, 100000000,
       {{1, 999999, I6}, {1000000, 9999999, I7}, {10000000, 99999999, I8}, {100000000, 100000000, GENERAL}}},
      {1, MOST, {{1, 999999, I6}, {1000000, 9999999, I7}, {10000000, 99999999, I8}, {100000000, MOST, GENERAL}}},
      {999999, 999999, {{999999, 999999, I6}}},
      {1000000, 1000000, {{1000000, 1000000, I7}}},
      {9999999, 9999999, {{9999999, 9999999, I7}}},
      {10000000, 10000000, {{10000000, 10000000, I8}}},
      {99999999, 99999999, {{99999999, 99999999, I8}}},
      {100000000, 100000000, {{100000000, 100000000, GENERAL}}},
      {MOST, MOST, {{MOST, MOST, GENERAL}}},
      {0, 0, {{0, 0, GENERAL}}},
      {-5, 2, {{-5, 0, GENERAL}, {1, 2, I6}}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    const INDEX_RANGES got = SPLIT_BY_INDEX_LENGTH(c.first, c.last);
    ASSERT_EQ(got.count, static_cast<int>(c.ranges.size()));
    for (int k = 0; k < got.count; ++k) {
      EXPECT_EQ(got.range[k].first, c.ranges[k].first) << "range " << k;
      EXPECT_EQ(got.range[k].last, c.ranges[k].last) << "range " << k;
      EXPECT_EQ(got.range[k].layout, c.ranges[k].layout) << "range " << k;
    }
  }
}

// The block path (a layout for each index length up to eight digits, the
// fraction texts copied in) against the general record, byte for byte: at
// indices around each change of length up to the largest, with and without
// the fraction texts, for fractions that round at a tie or just off one, are
// NaN, infinite, or outside 0 to 1, sites the texts do not list, and cell
// indices outside the supercell or too wide for their four columns.
TEST_F(AverageConfig, BlockPathMatchesTheGeneralRecordAtEveryIndexLength) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  // x / 256 for odd x has eight decimals ending in 5: a tie at the seventh.
  const double tie = 1.0 / 64, tie3 = 3.0 / 64, tie5 = 5.0 / 64;
  const double averages[][3] = {
      {tie, tie3, std::nextafter(tie5, 1.0)},   // site 1: from cell 0, 0.0039062 0.0117188 0.0195313
      {std::nextafter(tie, 0.0), std::nextafter(tie3, 1.0), tie5},  // site 2
      {NaN, -1.5, 2.5},                          // site 3
      {1e9, -INF, 0.99999999},                   // site 4
      {0.5, tie, NaN},                           // site 5: not among the texts' sites
  };
  constexpr std::int32_t NSITES = 4, AVERAGES = 10000;  // sites up to 10000 have an average to read
  MAIN.NSITES = NSITES;
  for (ARRAY1<double>* a : {&MAIN.XAVERAGE, &MAIN.YAVERAGE, &MAIN.ZAVERAGE}) a->ALLOCATE(AVERAGES);
  const double others[3] = {0.25, 0.25, 0.25};
  for (std::int32_t s = 1; s <= AVERAGES; ++s) {
    const double* a = s <= 5 ? averages[s - 1] : others;
    MAIN.XAVERAGE(s) = a[0];
    MAIN.YAVERAGE(s) = a[1];
    MAIN.ZAVERAGE(s) = a[2];
  }
  constexpr std::int32_t MOST = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t LEAST = std::numeric_limits<std::int32_t>::min();
  struct ENTRIES {
    const char* symbol;
    std::int32_t site, na, nb, nc;
  };
  const std::vector<ENTRIES> entries = {
      {"Si", 1, 0, 0, 0},             // ties, from the texts when there are texts
      {"O ", 1, 3, 2, 1},             // ties in other cells
      {"Ti", 2, 0, 1, 3},             // just off ties
      {"Sr", 3, 1, 2, 3},             // NaN, fractions that stay outside 0 to 1
      {"sr", 4, 2, 3, 0},             // a fraction too wide, -Infinity
      {"Si", 1, -1, 4, 5},            // cells outside the supercell
      {"Si", 2, -1000, 10000, 9999},  // cell indices too wide, and the widest that fits
      {"O ", 5, 0, 1, 2},             // a site the texts do not list
      {"Xx", 10000, 0, 0, 0},         // a site number too wide
      {"Si", 3, -999, 999, MOST},
      {"Si", 1, LEAST, 0, 3},
  };
  const std::vector<std::int32_t> indices = {1,        9,         99999,     999998,     999999,   1000000,
                                             1000001,  9999998,   9999999,   10000000,   10000001, 99999999,
                                             100000000, 999999999, 1000000000, MOST - 1, MOST};
  std::vector<AVERAGE_ATOM> atoms;
  for (std::int32_t index : indices)
    for (const ENTRIES& e : entries) atoms.push_back({index, MAKE_TEXT<2>(e.symbol), e.site, e.na, e.nb, e.nc});

  // Many atoms make the fraction texts of sites 1 to 4 in cells 0 to 3; one, none.
  for (std::int32_t natoms : {MOST, 1}) {
    MOD_COMMONS.NATOMS = natoms;
    OUTPUT_CHANNEL block, general;
    OPEN_MEMORY_OUTPUT(block, true);
    OPEN_MEMORY_OUTPUT(general, true);
    WRITE_AVERAGE_ATOM_RECORDS(block, atoms);
    WRITE_AVERAGE_ATOM_RECORDS_BY_LAYOUT(general, atoms);
    const std::vector<std::string> got = CRLF_LINES(block.memory), want = CRLF_LINES(general.memory);
    ASSERT_EQ(got.size(), atoms.size());
    ASSERT_EQ(want.size(), atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      EXPECT_EQ(got[k], want[k]) << "index " << atoms[k].index << ", atom case " << k % entries.size()
                                 << ", atoms " << natoms;
      const std::size_t digits = std::to_string(atoms[k].index).size();
      EXPECT_EQ(got[k].size(), (digits > 6 ? digits : 6) + 53) << "index " << atoms[k].index;
    }
  }
  // What both give, so that the comparison is not of two equal faults.
  OUTPUT_CHANNEL block;
  OPEN_MEMORY_OUTPUT(block, true);
  const std::vector<AVERAGE_ATOM> two = {atoms[9 * entries.size()], atoms[16 * entries.size()]};
  WRITE_AVERAGE_ATOM_RECORDS(block, two);
  EXPECT_EQ(block.memory, L("10000000··Si··0.0039062··0.0117188··0.0195313···1···0···0···0\r\n"
                            "2147483647··Si··0.0039062··0.0117188··0.0195313···1···0···0···0\r\n"));
}

}  // namespace
