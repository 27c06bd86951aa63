// Speed of reading typical atom lines: READ_LINE into a 132-character text,
// NEXT_LINE alone, the free-format reads the general atom-line parse makes, and
// the plain-number scanners beside std::from_chars. Figures are lines/s or
// numbers/s. Not a test: it checks nothing, it only measures.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "config/text/text_input.h"

namespace {

constexpr const char* ATOM_LINE_TEXT = "     1   Si  0.123456  0.654321  0.987654    1   0   0   0";
constexpr int LINES = 100000;

std::string ATOM_LINES(const char* line_end) {
  std::string text;
  for (int i = 0; i < LINES; ++i) {
    text += ATOM_LINE_TEXT;
    text += line_end;
  }
  return text;
}

// Whole lines from a file (1 MiB reads), CR LF line ends as the writer makes them.
void BM_ReadLineFromFile(benchmark::State& state) {
  std::string path = "/tmp/text_read_bench_" + std::to_string(::getpid()) + ".rmc6f";
  std::string bytes = ATOM_LINES("\r\n");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  char buffer[132];
  std::int64_t lines = 0;
  INPUT_SOURCE src;
  for (auto _ : state) {
    OPEN_INPUT(src, path);
    while (READ_LINE(src, buffer, 132) == READ_OK) ++lines;
    benchmark::DoNotOptimize(buffer);
  }
  CLOSE_INPUT(src);
  std::remove(path.c_str());
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ReadLineFromFile)->Unit(benchmark::kMillisecond);

// The free-format reads of one atom line: the atom number, three coordinates
// from the text after the symbol, and the four trailing integers.
void BM_ReadFreeAtomFields(benchmark::State& state) {
  char line[132];
  std::memset(line, ' ', sizeof line);
  std::memcpy(line, ATOM_LINE_TEXT, std::strlen(ATOM_LINE_TEXT));
  std::string_view whole(line, 132);
  std::string_view number = whole.substr(5);
  std::string_view coords = whole.substr(12);
  std::string_view trailing = whole.substr(44);
  std::int32_t n = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
  double x = 0, y = 0, z = 0;
  for (auto _ : state) {
    int status = READ_FREE(number, {n});
    status |= READ_FREE(coords, {x, y, z});
    status |= READ_FREE(trailing, {t1});
    status |= READ_FREE(trailing.substr(4), {t2});
    status |= READ_FREE(trailing.substr(8), {t3});
    status |= READ_FREE(trailing.substr(12), {t4});
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(t4);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFreeAtomFields);

// One integer and three reals alone, the calls the parser makes most.
void BM_ReadFreeOneIntThreeReals(benchmark::State& state) {
  std::string_view number("1   Si  0.123456");
  std::string_view coords("0.123456  0.654321  0.987654    1   0   0   0                              ");
  std::int32_t n = 0;
  double x = 0, y = 0, z = 0;
  for (auto _ : state) {
    int status = READ_FREE(number, {n});
    status |= READ_FREE(coords, {x, y, z});
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFreeOneIntThreeReals);

// Lines with three values each read free-format from a source in memory.
void BM_ReadFreeFromSource(benchmark::State& state) {
  std::string text = ATOM_LINES("\n");
  std::int64_t lines = 0;
  INPUT_SOURCE src;
  for (auto _ : state) {
    OPEN_MEMORY_INPUT(src, text);
    std::int32_t n = 0;
    char sym[2];
    double x = 0;
    while (READ_FREE(src, {n, FREE_TARGET(sym, 2), x}) == READ_OK) ++lines;
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ReadFreeFromSource)->Unit(benchmark::kMillisecond);

// Whole lines as views into the read buffer, without a copy.
void BM_NextLineFromFile(benchmark::State& state) {
  std::string path = "/tmp/text_read_bench_" + std::to_string(::getpid()) + "_next.rmc6f";
  std::string bytes = ATOM_LINES("\r\n");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::int64_t lines = 0;
  INPUT_SOURCE src;
  std::string_view line;
  for (auto _ : state) {
    OPEN_INPUT(src, path);
    while (NEXT_LINE(src, line) == READ_OK) ++lines;
    benchmark::DoNotOptimize(line);
  }
  CLOSE_INPUT(src);
  std::remove(path.c_str());
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_NextLineFromFile)->Unit(benchmark::kMillisecond);

// Coordinates as the writer lays them out, read by the plain scanner and by
// std::from_chars.
constexpr const char* COORDINATES[] = {"0.123456", "0.654321", "0.987654", "1.000000", "0.000799", "-0.250000"};

void BM_ScanPlainReal(benchmark::State& state) {
  double v = 0;
  for (auto _ : state)
    for (const char* c : COORDINATES) {
      SCAN_PLAIN_REAL(c, c + std::strlen(c), v);
      benchmark::DoNotOptimize(v);
    }
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_ScanPlainReal);

void BM_FromCharsReal(benchmark::State& state) {
  double v = 0;
  for (auto _ : state)
    for (const char* c : COORDINATES) {
      std::from_chars(c, c + std::strlen(c), v, std::chars_format::general);
      benchmark::DoNotOptimize(v);
    }
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_FromCharsReal);

}  // namespace

BENCHMARK_MAIN();
