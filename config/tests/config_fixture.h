// Shared by the configuration reader and writer tests: a scratch folder as the
// current directory, fixture files written into it, and one run of the reader
// with its console lines, error report and end status.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/mod_commons.h"
#include "config/read_rmc6f.h"
#include "config/text/run_end.h"
#include "config/text/text_output.h"
#include "tests/support/test_support.h"

inline constexpr int RETURNED = -1;  // the reader returned instead of ending the run

struct READ_OUTCOME {
  int status = RETURNED;
  std::string console;  // what the reader wrote on standard output
  std::string errors;   // what it wrote on standard error
};

// A scratch folder, a fresh configuration record and the console in memory.
class CONFIG_FILES : public SCRATCH_FOLDER {
 protected:
  void SetUp() override {
    SCRATCH_FOLDER::SetUp();
    RESET_MOD_COMMONS();
    SET_CONSOLE_TO_MEMORY(true);
  }
  void TearDown() override {
    SET_CONSOLE_TO_MEMORY(false);
    SCRATCH_FOLDER::TearDown();
  }
};

// Lines joined with LF, each ended.
inline std::string LINES(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Reads NAME.rmc6f (already written) with the console sent to memory.
inline READ_OUTCOME READ_CONFIG(const std::string& name) {
  READ_OUTCOME out;
  CONSOLE().memory.clear();
  ::testing::internal::CaptureStderr();
  try {
    XOTA_READ_RMC6F(MAKE_TEXT<80>(name));
  } catch (const RUN_END& end) {
    out.status = end.status;
  }
  out.errors = ::testing::internal::GetCapturedStderr();
  out.console = CONSOLE().memory;
  return out;
}

// Writes NAME.rmc6f from the text, then reads it.
inline READ_OUTCOME LOAD(const std::string& name, const std::string& text) {
  WRITE_FILE(name + ".rmc6f", text);
  return READ_CONFIG(name);
}

inline const std::string VERSION_LINE = "(Version 6f format configuration file)";
inline const std::string CUBIC_CELL = "Cell (Ang/deg): 10.0 10.0 10.0 90.0 90.0 90.0";

// A version line, a cubic cell line, the count of the atom lines and the lines.
inline std::string SIMPLE_CONFIG(const std::vector<std::string>& atom_lines) {
  std::vector<std::string> lines = {VERSION_LINE, CUBIC_CELL,
                                    "Number of atoms: " + std::to_string(atom_lines.size()), "Atoms:"};
  lines.insert(lines.end(), atom_lines.begin(), atom_lines.end());
  return LINES(lines);
}

// The console lines of the element runs of a configuration of one run.
inline std::string ONE_RUN_LINES(int atoms, const std::string& symbol) {
  std::string count = std::to_string(atoms);
  return "Info> ntypes,ni: 1\n" + std::string(12 - count.size(), ' ') + count +
         "\nInfo> Elements in configuration:\n" + symbol + "\n";
}
