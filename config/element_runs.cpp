// Element runs of the loaded atoms: two passes over ELEMENT_SYMBOL (count, then
// fill NI sized exactly from the count) and the console lines. Symbols compare
// byte for byte: letter case counts and a one-letter symbol keeps its blank.
#include "config/element_runs.h"

#include <new>

#include "config/mod_commons.h"
#include "config/text/run_end.h"
#include "config/text/text_output.h"

namespace {

constexpr LAYOUT RUN_COUNT_RECORD{"(A, I0)"};
constexpr LAYOUT ELEMENT_LINE{"(A)"};  // the heading, then one symbol a line

bool SAME_SYMBOL(const SYMBOL& x, const SYMBOL& y) { return x[0] == y[0] && x[1] == y[1]; }

std::int32_t COUNT_RUNS() {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  SYMBOL PREV_SYMBOL = R.ELEMENT_SYMBOL(1);
  std::int32_t runs = 1;
  for (std::int64_t i = 2; i <= R.NATOMS; ++i) {
    const SYMBOL& CUR_SYMBOL = R.ELEMENT_SYMBOL(i);
    if (!SAME_SYMBOL(CUR_SYMBOL, PREV_SYMBOL)) ++runs;
    PREV_SYMBOL = CUR_SYMBOL;
  }
  return runs;
}

void FILL_RUNS(ARRAY1<SYMBOL>& ELEMNI) {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  SYMBOL PREV_SYMBOL = R.ELEMENT_SYMBOL(1);
  ELEMNI(1) = PREV_SYMBOL;
  for (std::int64_t t = 1; t <= R.NTYPES; ++t) R.NI(t) = 0;
  R.NI(1) = 1;
  std::int64_t t = 1;
  for (std::int64_t i = 2; i <= R.NATOMS; ++i) {
    const SYMBOL& CUR_SYMBOL = R.ELEMENT_SYMBOL(i);
    if (SAME_SYMBOL(CUR_SYMBOL, PREV_SYMBOL)) {
      R.NI(t) = R.NI(t) + 1;
    } else {
      t = t + 1;
      R.NI(t) = R.NI(t) + 1;
      ELEMNI(t) = CUR_SYMBOL;
      PREV_SYMBOL = CUR_SYMBOL;
    }
  }
}

void PRINT_RUNS(const ARRAY1<SYMBOL>& ELEMNI) {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  WRITE_RECORD(CONSOLE(), RUN_COUNT_RECORD, {"Info> ntypes,ni: ", R.NTYPES});
  WRITE_FREE_INTEGERS(CONSOLE(), R.NI.DATA(), R.NTYPES);
  WRITE_RECORD(CONSOLE(), ELEMENT_LINE, {"Info> Elements in configuration:"});
  for (std::int64_t t = 1; t <= R.NTYPES; ++t) WRITE_RECORD(CONSOLE(), ELEMENT_LINE, {VIEW(ELEMNI(t))});
}

}  // namespace

void CALCULATE_NI() {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  R.NTYPES = COUNT_RUNS();
  ARRAY1<SYMBOL> ELEMNI;  // the run symbols, released on return
  try {
    R.NI.ALLOCATE(R.NTYPES);
    ELEMNI.ALLOCATE(R.NTYPES);
  } catch (const std::bad_alloc&) {
    ERROR_REPORT("not enough memory for the element runs");
  }
  FILL_RUNS(ELEMNI);
  PRINT_RUNS(ELEMNI);
}
