// Speed of the record writers: the atom line (I6, 2X, A2, 3F11.7, 4I4) by
// WRITE_RECORD and by the compile-time writer of the per-atom tables, a
// Cartesian-table record, and a free-format line of three reals.
// Figures only; nothing here checks a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "config/text/text_output.h"

namespace {

constexpr LAYOUT AVERAGE_ATOM_LINE{"(I6, 2X, A2, 3F11.7, 4I4)"};
constexpr int POOL = 4096;

// Cell-relative coordinates as a folded supercell gives them.
struct ATOM_VALUES {
  std::vector<double> x, y, z;
  ATOM_VALUES() : x(POOL), y(POOL), z(POOL) {
    std::mt19937_64 g(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < POOL; ++k) {
      x[k] = u(g);
      y[k] = u(g);
      z[k] = u(g);
    }
  }
};
const ATOM_VALUES& VALUES() {
  static ATOM_VALUES v;
  return v;
}

void WRITE_ATOMS(benchmark::State& state, OUTPUT_CHANNEL& ch) {
  const ATOM_VALUES& v = VALUES();
  std::int32_t n = 0;
  for (auto _ : state) {
    int k = n & (POOL - 1);
    WRITE_RECORD(ch, AVERAGE_ATOM_LINE, {n, "O ", v.x[k], v.y[k], v.z[k], k % 20 + 1, k % 10, k % 7, k % 5});
    ++n;
    if (ch.to_memory && ch.memory.size() > (std::size_t{8} << 20)) ch.memory.clear();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AtomRecordToMemory(benchmark::State& state) {
  OUTPUT_CHANNEL ch;
  OPEN_MEMORY_OUTPUT(ch, true);
  ch.memory.reserve(std::size_t{9} << 20);
  WRITE_ATOMS(state, ch);
  CLOSE_OUTPUT(ch);
}
BENCHMARK(BM_AtomRecordToMemory);

// The same record as the per-atom tables write it: formatted by the
// compile-time writer straight into blocks of room in the channel.
void BM_AtomRecordFixedToMemory(benchmark::State& state) {
  const ATOM_VALUES& v = VALUES();
  OUTPUT_CHANNEL ch;
  OPEN_MEMORY_OUTPUT(ch, true);
  ch.memory.reserve(std::size_t{9} << 20);
  std::int32_t n = 0;
  char* at = nullptr;
  for (auto _ : state) {
    if (n % RECORDS_PER_ROOM == 0) {
      if (ch.memory.size() > (std::size_t{8} << 20)) ch.memory.clear();
      at = RECORD_ROOM(ch, AVERAGE_ATOM_LINE.widest, RECORDS_PER_ROOM);
    }
    int k = n & (POOL - 1);
    at = PUT_FIXED_RECORD<AVERAGE_ATOM_LINE>(at, ch, n, std::string_view("O "), v.x[k], v.y[k], v.z[k],
                                             k % 20 + 1, k % 10, k % 7, k % 5);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
  CLOSE_OUTPUT(ch);
}
BENCHMARK(BM_AtomRecordFixedToMemory);

// A Cartesian-table record: positions of both signs across a cell of some
// tens of angstrom and displacements of a tenth, as a folded supercell gives them.
constexpr LAYOUT CARTESIAN_LINE{"(I3, 3F11.5, 3F10.5, 3I3)"};
void BM_CartesianRecordFixedToMemory(benchmark::State& state) {
  std::mt19937_64 g(3);
  std::uniform_real_distribution<double> position(-35.0, 150.0);
  std::normal_distribution<double> displacement(0.0, 0.1);
  std::vector<double> p(3 * POOL), e(3 * POOL);
  for (int k = 0; k < 3 * POOL; ++k) {
    p[k] = position(g);
    e[k] = displacement(g);
  }
  OUTPUT_CHANNEL ch;
  OPEN_MEMORY_OUTPUT(ch, true);
  ch.memory.reserve(std::size_t{9} << 20);
  std::int32_t n = 0;
  char* at = nullptr;
  for (auto _ : state) {
    if (n % RECORDS_PER_ROOM == 0) {
      if (ch.memory.size() > (std::size_t{8} << 20)) ch.memory.clear();
      at = RECORD_ROOM(ch, CARTESIAN_LINE.widest, RECORDS_PER_ROOM);
    }
    int k = 3 * (n & (POOL - 1));
    at = PUT_FIXED_RECORD<CARTESIAN_LINE>(at, ch, n % 20 + 1, p[k], p[k + 1], p[k + 2], e[k], e[k + 1],
                                          e[k + 2], n % 40, n % 25, n % 50);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
  CLOSE_OUTPUT(ch);
}
BENCHMARK(BM_CartesianRecordFixedToMemory);

void BM_AtomRecordToDevNull(benchmark::State& state) {
  OUTPUT_CHANNEL ch;
  OPEN_OUTPUT(ch, "/dev/null");
  WRITE_ATOMS(state, ch);
  CLOSE_OUTPUT(ch);
}
BENCHMARK(BM_AtomRecordToDevNull);

void BM_FreeLineThreeReals(benchmark::State& state) {
  const ATOM_VALUES& v = VALUES();
  OUTPUT_CHANNEL ch;
  OPEN_MEMORY_OUTPUT(ch, true);
  ch.memory.reserve(std::size_t{9} << 20);
  int n = 0;
  for (auto _ : state) {
    int k = n++ & (POOL - 1);
    WRITE_FREE_LINE(ch, {static_cast<float>(v.x[k]), static_cast<float>(v.y[k] * 40), static_cast<float>(-v.z[k])});
    if (ch.memory.size() > (std::size_t{8} << 20)) ch.memory.clear();
  }
  state.SetItemsProcessed(state.iterations());
  CLOSE_OUTPUT(ch);
}
BENCHMARK(BM_FreeLineThreeReals);

// One field alone, to see what the shortcut away from ties saves.
void FORMAT_ONE_FIELD(benchmark::State& state, void (*format)(char*, int, int, double)) {
  const ATOM_VALUES& v = VALUES();
  char out[16];
  int n = 0;
  for (auto _ : state) {
    format(out, 11, 7, v.x[n++ & (POOL - 1)]);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FixedFieldFast(benchmark::State& state) { FORMAT_ONE_FIELD(state, FORMAT_FWD); }
BENCHMARK(BM_FixedFieldFast);

void BM_FixedFieldExact(benchmark::State& state) { FORMAT_ONE_FIELD(state, FORMAT_FWD_EXACT); }
BENCHMARK(BM_FixedFieldExact);

}  // namespace

BENCHMARK_MAIN();
