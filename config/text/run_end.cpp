// Ending a run: the exception that carries the exit status, and the error report.
#include "config/text/run_end.h"

#include <cstdio>
#include <string>

#include "config/text/files.h"

void END_RUN(int status) { throw RUN_END{status}; }

namespace {
bool ONE_REPORT = false;      // within a whole run
bool REPORT_WRITTEN = false;  // this run has written its report
}  // namespace

void ONE_REPORT_PER_RUN(bool on) {
  ONE_REPORT = on;
  REPORT_WRITTEN = false;
}

void ERROR_REPORT(std::string_view what, std::string_view file) {
  if (ONE_REPORT && REPORT_WRITTEN) throw RUN_END{EXIT_ERROR};
  FLUSH_CONSOLE();  // a console that cannot be written is reported there instead
  REPORT_WRITTEN = true;
  std::string line = "rmcaverage: error: ";
  line.append(what);
  if (!file.empty()) {
    line.append(": ");
    line.append(file);
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  throw RUN_END{EXIT_ERROR};
}
