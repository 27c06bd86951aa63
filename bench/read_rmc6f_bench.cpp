// Speed of loading a configuration: XOTA_READ_RMC6F on a generated file of a
// million atom lines (as the writer lays them out), console sent to memory, and
// the atom-line parse alone, fast and general. Figures are atom lines per
// second. Not a test: it checks nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/atom_block.h"
#include "config/mod_commons.h"
#include "config/read_rmc6f.h"
#include "config/text/text_output.h"

namespace {

constexpr int ATOMS = 1000000;

// Atom lines of a four-site cell with indices 0 to 9 along each axis, atoms
// jittered off their sites.
std::string CONFIGURATION_TEXT(bool with_labels) {
  std::string text =
      "(Version 6f format configuration file)\r\n"
      "Metadata title:     benchmark\r\n"
      "Number of moves generated:           0\r\n"
      "Number of moves tried:               0\r\n"
      "Number of moves accepted:            0\r\n"
      "Number of prior configuration saves: 0\r\n"
      "Number of atoms:                     1000000\r\n"
      "Supercell dimensions:                10  10  10\r\n"
      "Cell (Ang/deg):    54.000000   54.000000   54.000000   90.000000   90.000000   90.000000\r\n"
      "Lattice vectors (Ang):\r\n"
      "   54.000000    0.000000    0.000000\r\n"
      "    0.000000   54.000000    0.000000\r\n"
      "    0.000000    0.000000   54.000000\r\n"
      "Atoms:\r\n";
  text.reserve(text.size() + std::size_t{ATOMS} * 70);
  const char* symbols[4] = {"Si", "O ", "O ", "O "};
  char line[128];
  std::uint32_t seed = 12345;
  // Atoms by site, as RMC programs list them: the element runs stay few.
  for (int i = 0; i < ATOMS; ++i) {
    const int site = i / (ATOMS / 4), cell = i % (ATOMS / 4);
    const int na = cell % 10, nb = (cell / 10) % 10, nc = (cell / 100) % 10;
    double f[3];
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const double jitter = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.004;
      const int n = k == 0 ? na : k == 1 ? nb : nc;
      f[k] = (n + 0.25 * site + 0.1 + jitter) / 10.0;
    }
    int len = with_labels ? std::snprintf(line, sizeof line, "%6d   %.2s [%d] %11.6f %11.6f %11.6f %5d %3d %3d %3d\r\n",
                                          i + 1, symbols[site], site + 1, f[0], f[1], f[2], site + 1, na, nb, nc)
                          : std::snprintf(line, sizeof line, "%6d  %.2s  %11.6f %11.6f %11.6f %5d %3d %3d %3d\r\n",
                                          i + 1, symbols[site], f[0], f[1], f[2], site + 1, na, nb, nc);
    text.append(line, static_cast<std::size_t>(len));
  }
  return text;
}

void LOAD_CONFIGURATION(benchmark::State& state, bool with_labels) {
  const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("read_rmc6f_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  {
    const std::string text = CONFIGURATION_TEXT(with_labels);
    std::FILE* f = std::fopen("bench.rmc6f", "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  SET_CONSOLE_TO_MEMORY(true);
  const TEXT<80> name = MAKE_TEXT<80>("bench");
  std::int64_t lines = 0;
  for (auto _ : state) {
    RESET_MOD_COMMONS();
    CONSOLE().memory.clear();
    XOTA_READ_RMC6F(name);
    benchmark::DoNotOptimize(MOD_COMMONS.ATOMS.DATA());
    lines += MOD_COMMONS.NATOMS;
  }
  SET_CONSOLE_TO_MEMORY(false);
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(lines);
}

void BM_ReadConfiguration(benchmark::State& state) { LOAD_CONFIGURATION(state, false); }
BENCHMARK(BM_ReadConfiguration)->Unit(benchmark::kMillisecond);

// The same with a bracketed label on every line.
void BM_ReadConfigurationWithLabels(benchmark::State& state) { LOAD_CONFIGURATION(state, true); }
BENCHMARK(BM_ReadConfigurationWithLabels)->Unit(benchmark::kMillisecond);

// The parse of one atom line, from lines in memory with the slack after each
// that NEXT_LINE gives: the fast parse of plain lines, then the general one.
void PARSE_LINES(benchmark::State& state, bool fast) {
  const std::string text = CONFIGURATION_TEXT(false);
  std::string lines;
  std::vector<std::pair<std::size_t, std::size_t>> at;
  std::size_t p = text.find("Atoms:\r\n") + 8;
  for (int k = 0; k < 4096; ++k) {
    const std::size_t e = text.find("\r\n", p);
    at.emplace_back(lines.size(), e - p);
    lines.append(text, p, e - p).append(INPUT_SLACK, ' ');
    p = e + 2;
  }
  ATOM_LINE A;
  std::int64_t parsed = 0;
  for (auto _ : state) {
    for (const auto& [start, size] : at) {
      const std::string_view line(lines.data() + start, size);
      benchmark::DoNotOptimize(fast ? PARSE_PLAIN_ATOM_LINE(line, 1, A) : PARSE_ATOM_LINE(line, 1, A));
    }
    parsed += static_cast<std::int64_t>(at.size());
  }
  state.SetItemsProcessed(parsed);
}

void BM_ParsePlainAtomLine(benchmark::State& state) { PARSE_LINES(state, true); }
BENCHMARK(BM_ParsePlainAtomLine);

void BM_ParseAtomLineGeneral(benchmark::State& state) { PARSE_LINES(state, false); }
BENCHMARK(BM_ParseAtomLineGeneral);

}  // namespace

BENCHMARK_MAIN();
