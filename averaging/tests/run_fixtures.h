// Fixtures for the tests of the report writers and of the main program: a
// scratch folder with a fresh run state for the configuration "sample", and
// the main program run in-process on a given standard input. No production
// code uses this header.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "averaging/main_state.h"
#include "averaging/run_driver.h"
#include "config/mod_commons.h"
#include "config/text/text_input.h"
#include "config/text/text_output.h"
#include "tests/support/test_support.h"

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
  int RUN(const std::string& input) {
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
