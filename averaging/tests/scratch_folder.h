// Test helpers for writers that work in the current directory: a fixture that
// runs each test in a fresh temporary folder, one that runs the main program
// in it, file reading, CR LF line splitting, and blank-marker strings. No
// production code uses this header.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "averaging/main_state.h"
#include "averaging/run_driver.h"
#include "config/mod_commons.h"
#include "config/text_input.h"
#include "config/text_output.h"

// Each test starts in an empty temporary folder and leaves it removed.
class SCRATCH_FOLDER : public ::testing::Test {
 protected:
  std::filesystem::path home_, folder_;
  void SetUp() override {
    home_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "rmcaverage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
};

// A fresh folder and a fresh run state for the configuration name "sample".
class SAMPLE_RUN : public SCRATCH_FOLDER {
 protected:
  void SetUp() override {
    SCRATCH_FOLDER::SetUp();
    RESET_MOD_COMMONS();
    RESET_MAIN_STATE();
    SET_TEXT(MAIN.CONFIG_NAME, "sample");
  }
};

// The main program in-process: standard input is a memory text, the console
// collects in memory and standard error is captured.
class MAIN_PROGRAM_RUN : public SCRATCH_FOLDER {
 protected:
  void SetUp() override {
    SCRATCH_FOLDER::SetUp();
    SET_CONSOLE_TO_MEMORY(true);
  }
  void TearDown() override {
    SET_CONSOLE_TO_MEMORY(false);
    CLOSE_INPUT(STANDARD_INPUT());
    SCRATCH_FOLDER::TearDown();
  }
  // Runs the tool on this standard input; the console text is in console_,
  // standard error in errors_.
  int Run(const std::string& input) {
    OPEN_MEMORY_INPUT(STANDARD_INPUT(), input);
    CONSOLE().memory.clear();
    testing::internal::CaptureStderr();
    const int status = MAIN_PROGRAM();
    errors_ = testing::internal::GetCapturedStderr();
    console_ = CONSOLE().memory;
    return status;
  }
  std::string console_, errors_;
};

inline std::string READ_WHOLE_FILE(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WRITE_WHOLE_FILE(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The lines of a file whose every record must end with CR LF; a record that
// does not (or a stray CR or LF) fails the test where it is.
inline std::vector<std::string> CRLF_LINES(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    EXPECT_NE(lf, std::string::npos) << "last record has no line end";
    if (lf == std::string::npos) break;
    EXPECT_TRUE(lf > start && text[lf - 1] == '\r') << "record " << lines.size() + 1 << " ends without CR LF";
    std::string line = text.substr(start, lf > start && text[lf - 1] == '\r' ? lf - 1 - start : lf - start);
    EXPECT_EQ(line.find('\r'), std::string::npos) << "stray CR in record " << lines.size() + 1;
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

inline std::vector<std::string> FILE_LINES(const std::filesystem::path& path) {
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return CRLF_LINES(READ_WHOLE_FILE(path));
}

// Expected records are written with · for each blank, as the layouts are read.
inline std::string L(std::string_view marked) {
  std::string out;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (marked.compare(i, 2, "\xC2\xB7") == 0) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(marked[i]);
    }
  }
  return out;
}
