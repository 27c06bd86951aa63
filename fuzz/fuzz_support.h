// Shared by the libFuzzer targets: a private scratch folder entered once, the
// console kept in memory, and a check that aborts (so libFuzzer keeps the input)
// when an invariant of the records does not hold. No production code uses it.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/text/text_output.h"

// Makes a fresh folder from a mkdtemp template and enters it; false when either fails.
inline bool ENTER_NEW_FOLDER(std::string& folder) {
  return mkdtemp(folder.data()) != nullptr && chdir(folder.c_str()) == 0;
}

// Enters a fresh folder on the first call, in memory (/dev/shm) where there is
// one, else under the temporary directory; it is removed when the fuzzer exits
// normally. Every input rewrites its files there: on a disk file system each
// truncating rewrite sends the file to the disk at its close.
inline void ENTER_SCRATCH_FOLDER() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  static std::string folder = "/dev/shm/rmcaverage-fuzz-XXXXXX";
  if (!ENTER_NEW_FOLDER(folder)) {
    folder = (std::filesystem::temp_directory_path() / "rmcaverage-fuzz-XXXXXX").string();
    if (!ENTER_NEW_FOLDER(folder)) {
      std::perror("rmcaverage fuzz: scratch folder");
      std::abort();
    }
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

// The input as the configuration file fuzz.rmc6f in the scratch folder.
inline void WRITE_INPUT_FILE(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen("fuzz.rmc6f", "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);
}
