// Ending a run: the exception that carries the exit status, and the error report.
#include "config/text/run_end.h"

#include <cstdio>
#include <string>

#include "config/text/text_output.h"

void END_RUN(int status) { throw RUN_END{status}; }

void ERROR_REPORT(std::string_view what, std::string_view file) {
  FLUSH_CONSOLE();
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
