// Timing of the site analysis on a synthetic 1,000,000-atom, 20-site record
// (50 x 50 x 20 cells, four elements of five sites each, atoms in element
// order): set-up and folding, both site passes, and the Cartesian table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "averaging/cartesian_table.h"
#include "averaging/displacement_tensor.h"
#include "averaging/folding.h"
#include "averaging/main_state.h"
#include "config/mod_commons.h"
#include "config/text/text_output.h"

namespace {

constexpr int NA = 50, NB = 50, NC = 20, SITES = 20, ELEMENTS = 4;
constexpr std::int32_t NATOMS = NA * NB * NC * SITES;

MAT3<double> HALF_VECTORS() {
  MAT3<double> v;  // a monoclinic supercell, halved as the reader holds it
  // 50 × 5.1 / 2 = 127.5; the -0.9 term tilts the third axis and makes the cell monoclinic.
  v(1, 1) = NA * 5.1 / 2;
  v(2, 2) = NB * 5.3 / 2;
  v(1, 3) = NC * -0.9 / 2;
  v(3, 3) = NC * 5.2 / 2;
  return v;
}

// Deterministic small displacements, no library random generator needed.
double JITTER(std::uint32_t& state) {
  // Unsigned arithmetic wraps modulo 2^32. The top 24 bits divided by 2^24 give [0, 1), which is
  // shifted and scaled into [-0.02, 0.02) of a cell.
  state = state * 1664525u + 1013904223u;
  return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.04;
}

void BUILD_RECORD() {
  RESET_MOD_COMMONS();
  RESET_MAIN_STATE();
  CONFIGURATION_RECORD& C = MOD_COMMONS;
  C.NATOMS = NATOMS;
  C.SUPERCELL(1) = NA;
  C.SUPERCELL(2) = NB;
  C.SUPERCELL(3) = NC;
  C.VECTORS = HALF_VECTORS();
  C.ATOMS.ALLOCATE(3, NATOMS);
  C.ELEMENT_SYMBOL.ALLOCATE(NATOMS);
  C.REFERENCE_NUMBER.ALLOCATE(NATOMS);
  C.REFERENCE_CELL.ALLOCATE(NATOMS, 3);
  C.LINE_GAVE.ALLOCATE(NATOMS);
  const char* symbols[ELEMENTS] = {"Ba", "Ti", "O ", "F "};
  const int per_element = SITES / ELEMENTS;
  std::uint32_t state = 12345;
  std::int32_t i = 0;
  // The element loop is outermost and the sites of an element are innermost, so the atoms form
  // four element runs of 250000 each, matching NI below. Element e owns sites 5e+1 to 5e+5.
  for (int e = 0; e < ELEMENTS; ++e)
    for (int cc = 0; cc < NC; ++cc)
      for (int cb = 0; cb < NB; ++cb)
        for (int ca = 0; ca < NA; ++ca)
          for (int k = 0; k < per_element; ++k) {
            ++i;
            const int site = e * per_element + k + 1;
            // This is the fractional part of site × 0.047, so each site sits at its own offset in
            // the cell, from 0.047 for site 1 to 0.94 for site 20.
            const double u = (site * 0.047) - static_cast<int>(site * 0.047);
            const double cell[3] = {static_cast<double>(ca), static_cast<double>(cb), static_cast<double>(cc)};
            const double count[3] = {NA, NB, NC};
            for (int axis = 0; axis < 3; ++axis) {
              double f = (cell[axis] + u + 0.1 * axis + JITTER(state)) / count[axis];
              // Truncation acts as a floor here because f is never negative: the smallest value is
              // (0 + 0.047 - 0.02) / 50. The largest, for example (19 + 0.94 + 0.2 + 0.02) / 20 =
              // 1.008, wraps to 0.008.
              f -= static_cast<int>(f);  // wrapped into the supercell as a file holds it
              C.ATOMS(axis + 1, i) = 2.0 * f - 1.0;
            }
            C.ELEMENT_SYMBOL(i) = MAKE_TEXT<2>(symbols[e]);
            C.REFERENCE_NUMBER(i) = site;
            C.REFERENCE_CELL(i, 1) = ca;
            C.REFERENCE_CELL(i, 2) = cb;
            C.REFERENCE_CELL(i, 3) = cc;
            C.LINE_GAVE(i) = GAVE_REFERENCE_NUMBER | GAVE_CELL_INDICES;
          }
  C.NTYPES = ELEMENTS;
  C.NI.ALLOCATE(ELEMENTS);
  for (int e = 1; e <= ELEMENTS; ++e) C.NI(e) = NATOMS / ELEMENTS;
}

// The record once, the console in memory, a scratch folder for the table.
struct SETUP {
  SETUP() {
    BUILD_RECORD();
    SET_CONSOLE_TO_MEMORY(true);
    folder = std::filesystem::temp_directory_path() / ("analysis_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The run's files are written into the current folder, under the configuration name set just
    // below.
    std::filesystem::current_path(folder);
    MAIN.CONFIG_NAME = MAKE_TEXT<80>("bench");
  }
  ~SETUP() {
    // The process leaves the folder first, since it is still the current directory when the static
    // is destroyed at exit.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
};

// As a function-local static, the million-atom record is built once, on the first benchmark's
// call, and shared by all the benchmarks.
SETUP& WORLD() {
  static SETUP world;
  return world;
}

void FRESH_SET_UP() {
  MOD_COMMONS.VECTORS = HALF_VECTORS();  // the set-up rescales them in place
  // Clearing the console memory keeps it from growing over many rounds.
  CONSOLE().memory.clear();
  SET_UP_SITES();
}

void FIRST_PASS() {
  SUM_SITE_POSITIONS();
  for (std::int32_t s = 1; s <= MAIN.NSITES; ++s) SITE_AVERAGES(s);
}

void SECOND_PASS() {
  SUM_SITE_TENSORS();
  for (std::int32_t s = 1; s <= MAIN.NSITES; ++s) {
    SITE_TENSOR(s);
    // PRINCIPAL_AXES takes no site; it works on the tensor that SITE_TENSOR has just left in MAIN,
    // so it must follow each call.
    PRINCIPAL_AXES();
  }
}

void BM_SET_UP_SITES(benchmark::State& state) {
  WORLD();
  for (auto _ : state) {
    FRESH_SET_UP();
    benchmark::DoNotOptimize(MAIN.X2.DATA());
  }
  // With one million items per round, the reported rate is atoms per second.
  state.SetItemsProcessed(state.iterations() * NATOMS);
}
BENCHMARK(BM_SET_UP_SITES)->Unit(benchmark::kMillisecond);

void BM_FIRST_SITE_PASS(benchmark::State& state) {
  WORLD();
  // The set-up runs once, outside timing, and each round repeats the first pass on the same folded
  // state.
  FRESH_SET_UP();
  for (auto _ : state) {
    FIRST_PASS();
    benchmark::DoNotOptimize(MAIN.XAVERAGE.DATA());
  }
  state.SetItemsProcessed(state.iterations() * NATOMS);
}
BENCHMARK(BM_FIRST_SITE_PASS)->Unit(benchmark::kMillisecond);

void BM_CARTESIAN_TABLE(benchmark::State& state) {
  WORLD();
  FRESH_SET_UP();
  FIRST_PASS();
  // The table makes X2, Y2, Z2 Cartesian: each round starts from these copies.
  const std::vector<double> x2(MAIN.X2.DATA(), MAIN.X2.DATA() + NATOMS);
  const std::vector<double> y2(MAIN.Y2.DATA(), MAIN.Y2.DATA() + NATOMS);
  const std::vector<double> z2(MAIN.Z2.DATA(), MAIN.Z2.DATA() + NATOMS);
  for (auto _ : state) {
    // The restore is kept out of the timing so only the table is measured.
    state.PauseTiming();
    std::memcpy(MAIN.X2.DATA(), x2.data(), sizeof(double) * NATOMS);
    std::memcpy(MAIN.Y2.DATA(), y2.data(), sizeof(double) * NATOMS);
    std::memcpy(MAIN.Z2.DATA(), z2.data(), sizeof(double) * NATOMS);
    state.ResumeTiming();
    WRITE_CARTESIAN_TABLE();
  }
  state.SetItemsProcessed(state.iterations() * NATOMS);
}
BENCHMARK(BM_CARTESIAN_TABLE)->Unit(benchmark::kMillisecond);

void BM_SECOND_SITE_PASS(benchmark::State& state) {
  WORLD();
  FRESH_SET_UP();
  FIRST_PASS();
  // As in a run, the second pass sees X2, Y2 and Z2 after the table has made them Cartesian; the
  // rounds repeat on that same input.
  WRITE_CARTESIAN_TABLE();
  for (auto _ : state) {
    SECOND_PASS();
    benchmark::DoNotOptimize(MAIN.EVEC.v);
  }
  state.SetItemsProcessed(state.iterations() * NATOMS);
}
BENCHMARK(BM_SECOND_SITE_PASS)->Unit(benchmark::kMillisecond);

// The whole analysis of a run, in the run's order.
void BM_WHOLE_ANALYSIS(benchmark::State& state) {
  WORLD();
  for (auto _ : state) {
    // Each round starts from a fresh set-up, so every round analyses the same input.
    FRESH_SET_UP();
    FIRST_PASS();
    WRITE_CARTESIAN_TABLE();
    SECOND_PASS();
  }
  state.SetItemsProcessed(state.iterations() * NATOMS);
}
BENCHMARK(BM_WHOLE_ANALYSIS)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
