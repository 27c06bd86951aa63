// The one way a run ends: every stop throws RUN_END, which main() catches after
// closing the open files. Tests catch it in-process and read its status.
// Statuses: 0 normal end, 1 the program's own stops, 2 error reports on stderr.
#pragma once
#include <string_view>

inline constexpr int EXIT_NORMAL = 0;
inline constexpr int EXIT_STOP = 1;   // a condition the program tests itself
inline constexpr int EXIT_ERROR = 2;  // malformed input, I/O failure, no memory

struct RUN_END {
  int status;
};

// Ends the run with this status (messages already written by the caller).
[[noreturn]] void END_RUN(int status);

// Writes "rmcaverage: error: WHAT" (and ": FILE" when a file is named) on
// standard error, after flushing standard output, and ends the run with status 2.
// Within a whole run only the first report is written (see ONE_REPORT_PER_RUN).
[[noreturn]] void ERROR_REPORT(std::string_view what, std::string_view file = {});

// On from the start of a whole run to its end: a run gives one error report,
// the first failure, and the files an early end then closes (which fail as
// well on a full disk) add no further line. Off, every report is written, as
// tests of single steps expect.
void ONE_REPORT_PER_RUN(bool on);
