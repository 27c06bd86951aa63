// Shared by the libFuzzer targets: a private scratch folder entered once, the
// console kept in memory, and a check that aborts (so libFuzzer keeps the input)
// when an invariant of the records does not hold. No production code uses it.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/text_output.h"

// Enters a fresh folder under the temporary directory on the first call; it is
// removed when the fuzzer exits normally.
inline void ENTER_SCRATCH_FOLDER() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  static std::string folder = (std::filesystem::temp_directory_path() / "rmcaverage-fuzz-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) {
    std::perror("rmcaverage fuzz: scratch folder");
    std::abort();
  }
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
}

// The console collects in memory; each input starts with it empty.
inline void QUIET_CONSOLE() {
  SET_CONSOLE_TO_MEMORY(true);
  CONSOLE().memory.clear();
}

// A broken invariant is a finding: say which, then abort.
#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)
