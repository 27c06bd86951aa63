// The built rmcaverage program run as a user runs it: the console dialogue and
// exit statuses, line ends on the console and in the four files, the CIF on
// disk while the closing pause waits, and a million-atom average configuration
// that loads again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Four sites over 2 x 2 x 1 cells of a cubic cell, each atom displaced a little.
std::string SMALL_CONFIGURATION() {
  std::string text =
      "(Version 6f format configuration file)\n"
      "Metadata title:     run test\n"
      "Number of atoms:                     16\n"
      "Supercell dimensions:                2  2  1\n"
      "Cell (Ang/deg):     8.000000    8.000000    4.000000   90.000000   90.000000   90.000000\n"
      "Atoms:\n";
  const double site[4][3] = {{0.0, 0.0, 0.0}, {0.5, 0.5, 0.0}, {0.5, 0.0, 0.25}, {0.0, 0.5, 0.25}};
  const char* symbol[4] = {"Sr", "Sr", "O ", "O "};
  int n = 0;
  char line[160];
  for (int s = 0; s < 4; ++s)
    for (int cx = 0; cx < 2; ++cx)
      for (int cy = 0; cy < 2; ++cy) {
        ++n;
        const double shift = 0.004 * ((n * 7) % 5 - 2);
        double f[3] = {(cx + site[s][0] + shift) / 2, (cy + site[s][1] - shift / 2) / 2, site[s][2] + shift};
        for (double& v : f) v = v < 0 ? v + 1 : v;
        std::snprintf(line, sizeof line, "%6d   %s  %.7f  %.7f  %.7f  %d  %d  %d  0\n", n, symbol[s], f[0], f[1], f[2],
                      s + 1, cx, cy);
        text += line;
      }
  return text;
}

struct RESULT {
  int status = -1;
  std::string out, err;
};

// Runs the tool in the current folder with this standard input.
RESULT RUN_TOOL(const std::string& input) {
  WRITE_FILE("stdin.txt", input);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("stdin.txt", O_RDONLY), out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644),
              err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(XOTA_TOOL_PATH, XOTA_TOOL_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  RESULT r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = READ_FILE("stdout.txt");
  r.err = READ_FILE("stderr.txt");
  return r;
}

using ToolRun = SCRATCH_FOLDER;

TEST_F(ToolRun, DialogueAndExitStatuses) {
  struct CASE {
    const char* what;
    std::string file;  // sample.rmc6f, none when empty
    std::string input;
    int status;
    std::string out_head;  // what standard output begins with
    bool error_report;
  };
  const std::vector<CASE> cases = {
      {"no answer at all", "", "", 2, PROMPT, true},
      {"missing file, then end of input", "", "nofile\n", 2, PROMPT + RETRY + PROMPT, true},
      {"wrong version line", "Version 5\nAtoms:\n", "sample\n\n", 1,
       PROMPT + " Reading configuration file sample.rmc6f\n Configuration file has wrong format; expected type version 6f\n",
       false},
      {"normal run ended by ENTER", SMALL_CONFIGURATION(), "sample\n\n", 0,
       PROMPT + " Reading configuration file sample.rmc6f\n", false},
      {"normal run ended by the end of input", SMALL_CONFIGURATION(), "sample\n", 0,
       PROMPT + " Reading configuration file sample.rmc6f\n", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("sample.rmc6f");
    if (!c.file.empty()) WRITE_FILE("sample.rmc6f", c.file);
    const RESULT r = RUN_TOOL(c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.substr(0, c.out_head.size()), c.out_head);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.err.rfind("rmcaverage: error: ", 0) == 0, c.error_report) << r.err;
    EXPECT_EQ(r.out.ends_with("\n" + CLOSING), c.status == 0) << r.out;
  }
}

TEST_F(ToolRun, EveryLineOfTheFourFilesEndsWithCrLf) {
  WRITE_FILE("sample.rmc6f", SMALL_CONFIGURATION());
  const RESULT r = RUN_TOOL("sample\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  struct CASE {
    const char* file;
    std::size_t lines;
  };
  const std::vector<CASE> cases = {
      {"sample.cif", 27 + 4 + 9 + 4},
      {"sampleAVERAGE.rmc6f", 6 + 16},
      {"Cart_coord_sample.txt", 6 + 16},
      {"Thermal_ellipsoids_sample.txt", 1 + 4 + 4 * 17},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = READ_FILE(c.file);
    EXPECT_EQ(CRLF_LINES(text).size(), c.lines);
    EXPECT_TRUE(text.ends_with("\r\n"));
  }
}

// The run waits at the closing prompt with the CIF still open: all its lines
// must be on disk by then, and the file must not change when the run ends.
TEST_F(ToolRun, CifIsCompleteWhileTheClosingPauseWaits) {
  WRITE_FILE("sample.rmc6f", SMALL_CONFIGURATION());
  int to_tool[2], from_tool[2];
  ASSERT_EQ(pipe(to_tool), 0);
  ASSERT_EQ(pipe(from_tool), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(to_tool[0], 0);
    dup2(from_tool[1], 1);
    close(to_tool[1]);
    close(from_tool[0]);
    execl(XOTA_TOOL_PATH, XOTA_TOOL_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_tool[0]);
  close(from_tool[1]);
  const std::string name = "sample\n";
  ASSERT_EQ(write(to_tool[1], name.data(), name.size()), static_cast<ssize_t>(name.size()));
  std::string out;
  char chunk[4096];
  while (!out.ends_with(CLOSING)) {
    const ssize_t n = read(from_tool[0], chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ASSERT_TRUE(out.ends_with(CLOSING)) << out;
  const std::string during = READ_FILE("sample.cif");
  EXPECT_EQ(CRLF_LINES(during).size(), 27u + 4u + 9u + 4u);
  EXPECT_EQ(CRLF_LINES(READ_FILE("Thermal_ellipsoids_sample.txt")).size(), 1u + 4u + 4u * 17u);

  // A line of blanks does not end the pause: the prompt comes again.
  ASSERT_EQ(write(to_tool[1], " \n", 2), 2);
  std::string again;
  while (!again.ends_with(CLOSING)) {
    const ssize_t n = read(from_tool[0], chunk, sizeof chunk);
    if (n <= 0) break;
    again.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(again, CLOSING);
  ASSERT_EQ(write(to_tool[1], "\n", 1), 1);
  close(to_tool[1]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  close(from_tool[0]);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  EXPECT_EQ(READ_FILE("sample.cif"), during);
}

// From atom 1000000 on the index needs seven columns; the average
// configuration must load again, every atom of it.
TEST_F(ToolRun, MillionAtomAverageConfigurationLoadsAgain) {
  const int cells = 100;  // 100 x 100 x 100 cells, one site
  {
    std::FILE* f = std::fopen("big.rmc6f", "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "(Version 6f format configuration file)\n"
                 "Number of atoms:                     1000000\n"
                 "Supercell dimensions:                100  100  100\n"
                 "Cell (Ang/deg):     400.0 400.0 400.0 90.0 90.0 90.0\n"
                 "Atoms:\n");
    int n = 0;
    for (int a = 0; a < cells; ++a)
      for (int b = 0; b < cells; ++b)
        for (int c = 0; c < cells; ++c) {
          ++n;
          const double shift = 0.001 * (n % 3 - 1);
          std::fprintf(f, "%7d Fe %.7f %.7f %.7f 1 %d %d %d\n", n, (a + 0.5 + shift) / cells, (b + 0.25) / cells,
                       (c + 0.75 - shift) / cells, a, b, c);
        }
    std::fclose(f);
  }
  const RESULT first = RUN_TOOL("big\n\n");
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string average = READ_FILE("bigAVERAGE.rmc6f");
  const std::string last = L("1000000··Fe··0.9950000··0.9925000··0.9975000···1··99··99··99\r\n");
  ASSERT_GE(average.size(), last.size());
  EXPECT_EQ(average.substr(average.size() - last.size()), last);
  EXPECT_EQ(average.find("******"), std::string::npos);

  const RESULT second = RUN_TOOL("bigAVERAGE\n\n");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("Info> ntypes,ni: 1\n     1000000\n"), std::string::npos) << second.out.substr(0, 400);
}

}  // namespace
