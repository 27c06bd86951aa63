// A decomposition that does not converge, through a whole run: this executable
// is linked with --wrap=ssyev_, so the program's calls of ssyev_ come to
// __wrap_ssyev_ here, which answers a chosen decomposition with INFO > 0 and
// hands every other call to LAPACK's routine, __real_ssyev_. Checks the stop,
// its status and the files.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "averaging/tests/run_fixtures.h"

// LAPACK's own routine, under the name the linker gives it for the wrap.
extern "C" void __real_ssyev_(const char* jobz, const char* uplo, const int* n, float* a, const int* lda, float* w,
                              float* work, const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);

namespace {

int DECOMPOSITIONS = 0;  // calls that are not workspace queries, since the last reset
int FAILING = 0;         // the decomposition (1-based) that gets FAILING_INFO; 0 for none
int FAILING_INFO = 0;

}  // namespace

// Every call of ssyev_ in the linked program comes here.
extern "C" void __wrap_ssyev_(const char* jobz, const char* uplo, const int* n, float* a, const int* lda, float* w,
                              float* work, const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len) {
  if (*lwork != -1 && ++DECOMPOSITIONS == FAILING) {
    *info = FAILING_INFO;
    return;
  }
  __real_ssyev_(jobz, uplo, n, a, lda, w, work, lwork, info, jobz_len, uplo_len);
}

namespace {

// Three sites over 2 x 2 x 1 cells of a monoclinic cell, every atom displaced,
// so that no tensor is zero and the console holds no warning.
std::string THREE_SITES() {
  std::string text =
      "(Version 6f format configuration file)\n"
      "Number of atoms:                     12\n"
      "Supercell dimensions:                2  2  1\n"
      "Cell (Ang/deg):     9.000000    7.000000    5.000000   90.000000  100.000000   90.000000\n"
      "Atoms:\n";
  const double site[3][3] = {{0.1, 0.1, 0.1}, {0.6, 0.4, 0.3}, {0.3, 0.7, 0.8}};
  const char* symbol[3] = {"Sr", "Ti", "O "};
  int n = 0;
  char line[160];
  for (int s = 0; s < 3; ++s)
    for (int cx = 0; cx < 2; ++cx)
      for (int cy = 0; cy < 2; ++cy) {
        ++n;
        const double d = 0.003 * ((n * 5) % 7 - 3), e = 0.002 * ((n * 3) % 5 - 2);
        std::snprintf(line, sizeof line, "%6d   %s  %.7f  %.7f  %.7f  %d  %d  %d  0\n", n, symbol[s],
                      (cx + site[s][0] + d) / 2, (cy + site[s][1] + e) / 2, site[s][2] + d - e, s + 1, cx, cy);
        text += line;
      }
  return text;
}
constexpr int NSITES = 3;

// Lines of each file up to the end of site k's part of the second site pass
// when its decomposition fails: the thermal report's heading, one line per
// site and 17 lines per finished site, then the failing site's first 10 lines
// (down to the empty line after its tensor rows); the CIF's 27 header lines,
// one line per site, the 9 lines of the anisotropic heading and one line per
// site up to the failing one.
std::size_t THERMAL_LINES_UP_TO(int k) { return 1 + NSITES + 17 * (k - 1) + 10; }
std::size_t CIF_LINES_UP_TO(int k) { return 27 + NSITES + 9 + k; }

// The first `lines` CR LF lines of a file's text.
std::string FIRST_LINES(const std::string& text, std::size_t lines) {
  std::size_t end = 0;
  for (std::size_t k = 0; k < lines && end != std::string::npos; ++k) {
    end = text.find("\r\n", end);
    if (end != std::string::npos) end += 2;
  }
  return end == std::string::npos ? text : text.substr(0, end);
}

class NotConverging : public MAIN_PROGRAM_RUN {
 protected:
  void SetUp() override {
    MAIN_PROGRAM_RUN::SetUp();
    WRITE_FILE("sample.rmc6f", THREE_SITES());
  }
  void TearDown() override {
    FAILING = 0;
    MAIN_PROGRAM_RUN::TearDown();
  }
  // One run on "sample" in which decomposition `failing` answers `info`.
  int RUN_FAILING(int failing, int info) {
    for (const std::string& f : SAMPLE_OUTPUTS) std::filesystem::remove(f);
    DECOMPOSITIONS = 0;
    FAILING = failing;
    FAILING_INFO = info;
    return RUN("sample\n\n");
  }
};

TEST_F(NotConverging, RunStopsAtTheFailingSiteWithItsFilesWrittenUpToIt) {
  ASSERT_EQ(RUN_FAILING(0, 0), 0) << errors_;
  ASSERT_EQ(DECOMPOSITIONS, NSITES) << "the program's decompositions do not pass through the wrap";
  ASSERT_TRUE(console_.size() > CLOSING.size() && console_.ends_with(CLOSING)) << console_;
  const std::string before_closing = console_.substr(0, console_.size() - CLOSING.size());
  std::vector<std::string> normal;
  for (const std::string& f : SAMPLE_OUTPUTS) normal.push_back(READ_FILE(f));
  ASSERT_EQ(CRLF_LINES(normal[0]).size(), 1u + NSITES + 17u * NSITES);
  ASSERT_EQ(CRLF_LINES(normal[1]).size(), CIF_LINES_UP_TO(NSITES));

  struct CASE {
    int failing;  // the site whose decomposition fails
    int info;
    std::string label;  // how the site's anisotropic line begins
  };
  for (const CASE& c : std::vector<CASE>{{1, 1, "   Sr1 "}, {2, 3, "   Ti2 "}, {3, 2, "    O3 "}}) {
    SCOPED_TRACE("failing site " + std::to_string(c.failing));
    EXPECT_EQ(RUN_FAILING(c.failing, c.info), 1);
    EXPECT_EQ(errors_, "");
    EXPECT_EQ(DECOMPOSITIONS, c.failing) << "a site after the failing one was decomposed";
    // The console as far as the second site pass, then the terminal block, and no closing prompt.
    EXPECT_EQ(console_, before_closing + "\n *** TERMINAL ERROR 1 from EVCSF.  the algorithm failed to converge for " +
                            std::to_string(c.info) + " eigenvalues.\n");
    const std::string thermal = READ_FILE(SAMPLE_OUTPUTS[0]);
    EXPECT_EQ(thermal, FIRST_LINES(normal[0], THERMAL_LINES_UP_TO(c.failing)));
    const auto thermal_lines = CRLF_LINES(thermal);
    EXPECT_TRUE(!thermal_lines.empty() && thermal_lines.back() == " ");  // the empty line after the tensor rows
    const std::string cif = READ_FILE(SAMPLE_OUTPUTS[1]);
    EXPECT_EQ(cif, FIRST_LINES(normal[1], CIF_LINES_UP_TO(c.failing)));
    const auto cif_lines = CRLF_LINES(cif);
    EXPECT_TRUE(!cif_lines.empty() && cif_lines.back().rfind(c.label, 0) == 0);
    // Both written before the second site pass, and complete.
    EXPECT_EQ(READ_FILE(SAMPLE_OUTPUTS[2]), normal[2]);
    EXPECT_EQ(READ_FILE(SAMPLE_OUTPUTS[3]), normal[3]);
  }
}

}  // namespace
