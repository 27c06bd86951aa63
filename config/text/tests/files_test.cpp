// What the tool does to files: the channels' line ends, buffering, reserved
// blocks and error reports, the console, and the rules on a run's files (no
// output is a file the run reads or already writes, nor the standard streams').
#include "config/text/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/text/run_end.h"
#include "config/text/text_input.h"
#include "config/text/text_output.h"
#include "tests/support/test_support.h"

namespace {

constexpr LAYOUT AVERAGE_ATOM_LINE{"(I6, 2X, A2, 3F11.7, 4I4)"};
constexpr LAYOUT THREE_INTS{"(I4, I4, I4)"};
constexpr LAYOUT TAIL_BLANKS{"(A, 3X)"};
constexpr LAYOUT TEXTS{"(A4, A2, A)"};

// ------------------------------------------------------------------ channels

TEST(Channels, FilesEndRecordsWithCrLfAndTheConsoleWithLf) {
  const std::string path = TEMP_PATH("crlf.txt");
  OUTPUT_CHANNEL ch;
  OPEN_OUTPUT(ch, path);
  WRITE_RECORD(ch, THREE_INTS, {1, 2, 3});
  WRITE_FREE_LINE(ch, {});
  WRITE_FREE_LINE(ch, {"Reading configuration file ", std::string_view(std::string(60, 'x'))});
  WRITE_RAW_LINE(ch, " Output files have been created. Push ENTER to exit.");
  CLOSE_OUTPUT(ch);
  EXPECT_EQ(READ_FILE(path), "   1   2   3\r\n \r\n Reading configuration file \r\n " + std::string(60, 'x') +
                                 "\r\n Output files have been created. Push ENTER to exit.\r\n");
  // A second open replaces the file.
  OPEN_OUTPUT(ch, path);
  WRITE_RECORD(ch, THREE_INTS, {4});
  CLOSE_OUTPUT(ch);
  EXPECT_EQ(READ_FILE(path), "   4\r\n");
  std::remove(path.c_str());

  SET_CONSOLE_TO_MEMORY(true);
  WRITE_FREE_LINE(CONSOLE(), {1, 48});
  WRITE_RECORD(CONSOLE(), TAIL_BLANKS, {"Info> ntypes,ni: "});
  WRITE_RAW_LINE(CONSOLE(), " prompt");
  EXPECT_EQ(CONSOLE().memory, B(11) + "1" + B(10) + "48\nInfo> ntypes,ni:    \n prompt\n");
  SET_CONSOLE_TO_MEMORY(false);
}

// The real console: lines wait in the buffer until FLUSH_CONSOLE writes them to fd 1.
TEST(Channels, ConsoleReachesStandardOutputWhenFlushed) {
  const std::string path = TEMP_PATH("stdout.txt");
  std::fflush(stdout);
  int saved = ::dup(1);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 1);
  ::close(fd);
  WRITE_FREE_LINE(CONSOLE(), {" Enter the name of configuration file (skip the extention)"});
  WRITE_RAW_LINE(CONSOLE(), " Output files have been created. Push ENTER to exit.");
  std::string before = READ_FILE(path);
  FLUSH_CONSOLE();
  std::string after = READ_FILE(path);
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(before, "");
  EXPECT_EQ(after, "  Enter the name of configuration file (skip the extention)\n"
                   " Output files have been created. Push ENTER to exit.\n");
  std::remove(path.c_str());
}

TEST(Channels, CloseAllOutputsLeavesEachFileWithItsLines) {
  const std::string p1 = TEMP_PATH("all1.cif"), p2 = TEMP_PATH("all2.txt");
  OUTPUT_CHANNEL a, b, closed;
  OPEN_OUTPUT(a, p1);
  OPEN_OUTPUT(b, p2);
  OPEN_MEMORY_OUTPUT(closed, false);
  CLOSE_OUTPUT(closed);
  WRITE_RECORD(a, TEXTS, {"data", "_x", ""});
  for (int k = 0; k < 3; ++k) WRITE_RECORD(b, THREE_INTS, {k});
  CLOSE_ALL_OUTPUTS();
  EXPECT_FALSE(a.is_open);
  EXPECT_FALSE(b.is_open);
  EXPECT_EQ(READ_FILE(p1), "data_x\r\n");
  EXPECT_EQ(READ_FILE(p2), "   0\r\n   1\r\n   2\r\n");
  CLOSE_ALL_OUTPUTS();  // nothing left open: nothing happens
  std::remove(p1.c_str());
  std::remove(p2.c_str());
}

// A million records must not sit in memory: the channel writes out as it goes.
TEST(Channels, LargeOutputIsWrittenOutBeforeTheClose) {
  const std::string path = TEMP_PATH("large.txt");
  OUTPUT_CHANNEL ch;
  OPEN_OUTPUT(ch, path);
  for (int k = 0; k < 100000; ++k) WRITE_RECORD(ch, AVERAGE_ATOM_LINE, {k, "O ", 0.5, 0.25, 0.125, 1, 2, 3, 4});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_GE(st.st_size, 1 << 20);
  EXPECT_LT(ch.buffer.size(), std::size_t{2} << 20);
  CLOSE_OUTPUT(ch);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100000 * 61);
  std::string text = READ_FILE(path);
  EXPECT_EQ(text.substr(61 * 99999), " 99999  O   0.5000000  0.2500000  0.1250000   1   2   3   4\r\n");
  std::remove(path.c_str());
}

// A large file has blocks set aside ahead of its writes while it is written
// (where the file system can), shows only what was written, and keeps no
// block past its end once closed, by CLOSE_OUTPUT or by the channel's end.
TEST(Channels, LargeFileKeepsNoBlocksPastItsEnd) {
  const std::string probe = TEMP_PATH("probe.bin");
  const int pfd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(pfd, 0);
  const bool can_reserve = ::fallocate(pfd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
  ::close(pfd);
  std::remove(probe.c_str());
  for (bool by_close : {true, false}) {
    SCOPED_TRACE(by_close ? "CLOSE_OUTPUT" : "end of the channel");
    const std::string path = TEMP_PATH("reserved.txt");
    struct stat st {};
    {
      OUTPUT_CHANNEL ch;
      OPEN_OUTPUT(ch, path);
      for (int k = 0; k < 100000; ++k) WRITE_RECORD(ch, AVERAGE_ATOM_LINE, {k, "O ", 0.5, 0.25, 0.125, 1, 2, 3, 4});
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), ch.written);
      if (can_reserve) {
        EXPECT_GT(st.st_blocks * 512, st.st_size + (std::int64_t{16} << 20));
      }
      if (by_close) CLOSE_OUTPUT(ch);
    }
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100000 * 61);
    EXPECT_LT(st.st_blocks * 512, st.st_size + (64 << 10));
    EXPECT_EQ(READ_FILE(path).substr(61 * 99999), " 99999  O   0.5000000  0.2500000  0.1250000   1   2   3   4\r\n");
    std::remove(path.c_str());
  }
}

TEST(Channels, FailuresAreErrorReportsNamingTheFile) {
  struct CASE {
    const char* what;
    std::string path;
    bool fails_at_open;
  };
  const std::vector<CASE> cases = {
      {"folder missing", TEMP_PATH("no_such_folder/out.txt"), true},
      {"a folder of that name", std::string(::testing::TempDir()), true},
      {"full disk", "/dev/full", false},
  };
  for (const CASE& c : cases) {
    OUTPUT_CHANNEL ch;
    ::testing::internal::CaptureStderr();
    int status = -1;
    try {
      OPEN_OUTPUT(ch, c.path);
      EXPECT_FALSE(c.fails_at_open) << c.what;
      WRITE_RECORD(ch, THREE_INTS, {1, 2, 3});
      CLOSE_OUTPUT(ch);
    } catch (const RUN_END& e) {
      status = e.status;
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, EXIT_ERROR) << c.what;
    EXPECT_NE(err.find(c.path), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(err.rfind("rmcaverage: error: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.fails_at_open ? "cannot create file" : "cannot write file"), std::string::npos) << err;
    EXPECT_FALSE(ch.is_open) << c.what;
  }
}

TEST(Channels, WritingToAClosedChannelIsAnErrorReport) {
  OUTPUT_CHANNEL ch;
  OPEN_MEMORY_OUTPUT(ch, false, "report.txt");
  CLOSE_OUTPUT(ch);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(WRITE_FREE_LINE(ch, {1}), RUN_END);
  EXPECT_THROW(WRITE_RECORD(ch, THREE_INTS, {1}), RUN_END);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("report.txt"), std::string::npos);
}

}  // namespace

// ------------------------------------------------------------ a run's files

namespace {

// The error report that `step` ends with, without its line end; "" when it ends normally.
template <class STEP>
std::string REPORT_OF(STEP step) {
  ::testing::internal::CaptureStderr();
  std::string report;
  try {
    step();
  } catch (const RUN_END& end) {
    report = "status " + std::to_string(end.status) + ": ";
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  if (!err.empty() && err.back() == '\n') err.pop_back();
  return report + err;
}

class RunFiles : public SCRATCH_FOLDER {
 protected:
  void TearDown() override {
    CLOSE_ALL_OUTPUTS();
    END_RUN_FILES();
    SCRATCH_FOLDER::TearDown();
  }
};

const std::string REFUSED = "status 2: rmcaverage: error: ";

// Each case: the configuration read, then outputs opened in turn (and written),
// the last of them a link made before the run; the report it must give.
TEST_F(RunFiles, NoOutputIsAFileTheRunReadsOrAlreadyWrites) {
  namespace fs = std::filesystem;
  enum LINK { HARD, SYMBOLIC };
  struct CASE {
    const char* what;
    const char* target;  // what the last output is linked to
    LINK link;
    bool in_a_run;
    std::string report;
  };
  const std::vector<CASE> cases = {
      {"a hard link of the configuration", "config.rmc6f", HARD, true,
       REFUSED + "output file is the configuration file itself: last.txt"},
      {"a symbolic link to the configuration", "config.rmc6f", SYMBOLIC, true,
       REFUSED + "output file is the configuration file itself: last.txt"},
      {"a hard link of an output already written", "first.txt", HARD, true,
       REFUSED + "output file is another output file of this run: last.txt"},
      {"a symbolic link to an output already written", "first.txt", SYMBOLIC, true,
       REFUSED + "output file is another output file of this run: last.txt"},
      {"a link to /dev/null, as the first output is", "/dev/null", SYMBOLIC, true, ""},
      // Single steps under test note no file: the same names open as plain files.
      {"a hard link of an output outside a run", "first.txt", HARD, false, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    CLEAR_FOLDER();
    WRITE_FILE("config.rmc6f", "configuration\n");
    const bool first_to_null = std::string(c.target) == "/dev/null";
    if (first_to_null) fs::create_symlink("/dev/null", "first.txt");
    else WRITE_FILE("first.txt", "before the run\n");
    if (c.link == HARD) {
      fs::create_hard_link(c.target, "last.txt");
    } else {
      fs::create_symlink(c.target, "last.txt");
    }
    if (c.in_a_run) BEGIN_RUN_FILES();
    INPUT_SOURCE config;
    ASSERT_TRUE(OPEN_INPUT(config, "config.rmc6f"));
    CLOSE_INPUT(config);
    OUTPUT_CHANNEL first, last;
    OPEN_OUTPUT(first, "first.txt");
    WRITE_RAW_LINE(first, "first");
    CLOSE_OUTPUT(first);
    EXPECT_EQ(REPORT_OF([&] { OPEN_OUTPUT(last, "last.txt"); }), c.report);
    EXPECT_EQ(last.is_open, c.report.empty());
    CLOSE_ALL_OUTPUTS();
    END_RUN_FILES();
    EXPECT_EQ(READ_FILE("config.rmc6f"), "configuration\n");
    if (!first_to_null && !c.report.empty()) {
      EXPECT_EQ(READ_FILE("first.txt"), "first\r\n") << "cut by the refused open";
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The file standard output writes to is no output either, under any name.
TEST_F(RunFiles, NoOutputIsTheFileOfStandardOutput) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 1);
  ::close(fd);
  std::filesystem::create_symlink("/dev/stdout", "out.cif");
  BEGIN_RUN_FILES();
  OUTPUT_CHANNEL out;
  const std::string report = REPORT_OF([&] { OPEN_OUTPUT(out, "out.cif"); });
  END_RUN_FILES();
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(report, REFUSED + "output file is the file standard output writes to: out.cif");
  EXPECT_FALSE(out.is_open);
}

// A run whose list of files is full refuses what it can no longer check: the
// list never lets an output through unchecked.
TEST_F(RunFiles, AFullListRefusesTheRun) {
  BEGIN_RUN_FILES();
  std::string report;
  int opened = 0;
  for (; opened < 64 && report.empty(); ++opened) {
    const std::string name = "in" + std::to_string(opened) + ".rmc6f";
    WRITE_FILE(name, "x\n");
    INPUT_SOURCE src;
    report = REPORT_OF([&] { ASSERT_TRUE(OPEN_INPUT(src, name)); });
  }
  EXPECT_LE(opened, 17) << "more files noted than the list holds";
  EXPECT_EQ(report.rfind(REFUSED + "too many files for one run: in", 0), 0u) << report;
  OUTPUT_CHANNEL out;
  EXPECT_EQ(REPORT_OF([&] { OPEN_OUTPUT(out, "fresh.txt"); }), REFUSED + "too many files for one run: fresh.txt");
  EXPECT_FALSE(std::filesystem::exists("fresh.txt") && std::filesystem::file_size("fresh.txt") > 0);
}

}  // namespace
