// The configuration record MOD_COMMONS: the one store through which the reader,
// the writer and the main program share a loaded configuration, and the 1-based
// contiguous arrays it is made of. Geometry conventions: box coordinates run
// from -1 to 1 across the supercell (f held as 2f - 1); VECTORS holds the
// supercell lattice vectors at half length, column j being vector j.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "config/array_storage.h"

#include "config/fixed_text.h"

// Storage of n elements of a plain type (filled by nobody), 0 allowed.
template <class T>
std::unique_ptr<T[], STORAGE_RELEASE<T>> MAKE_STORAGE(std::int64_t n) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "per-atom arrays hold plain values");
  const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(n > 0 ? n : 0);
  if (n > 0 && bytes / sizeof(T) != static_cast<std::size_t>(n)) throw std::bad_alloc();
  return {static_cast<T*>(ALLOCATE_STORAGE(bytes)), STORAGE_RELEASE<T>{bytes}};
}

// 1-based array of n elements. ALLOCATE does not fill: pages that nothing
// writes take no memory, so a huge declared count costs only what is read.
// A failed allocation throws std::bad_alloc (main turns it into an error report).
template <class T>
struct ARRAY1 {
  std::unique_ptr<T[], STORAGE_RELEASE<T>> data_;
  std::int64_t n_ = 0;

  bool ALLOCATED() const { return data_ != nullptr; }
  std::int64_t SIZE() const { return n_; }
  void ALLOCATE(std::int64_t n) {
    data_.reset();
    n_ = 0;
    data_ = MAKE_STORAGE<T>(n);
    n_ = n > 0 ? n : 0;
  }
  void RELEASE() { data_.reset(); n_ = 0; }
  // Keeps the first min(old, n) entries (for blocks of unknown length).
  void RESIZE(std::int64_t n) {
    auto p = MAKE_STORAGE<T>(n);
    std::int64_t keep = n < n_ ? n : n_;
    if (keep > 0) std::memcpy(static_cast<void*>(p.get()), data_.get(), sizeof(T) * keep);
    data_ = std::move(p);
    n_ = n > 0 ? n : 0;
  }
  T& operator()(std::int64_t i) { return data_[i - 1]; }
  const T& operator()(std::int64_t i) const { return data_[i - 1]; }
  T* DATA() { return data_.get(); }
  const T* DATA() const { return data_.get(); }
};

// 1-based column-major rows x cols array: (i, j) is row i, column j.
template <class T>
struct ARRAY2 {
  std::unique_ptr<T[], STORAGE_RELEASE<T>> data_;
  std::int64_t rows_ = 0, cols_ = 0;

  bool ALLOCATED() const { return data_ != nullptr; }
  std::int64_t ROWS() const { return rows_; }
  std::int64_t COLS() const { return cols_; }
  void ALLOCATE(std::int64_t rows, std::int64_t cols) {
    data_.reset();
    rows_ = cols_ = 0;
    if (rows < 0) rows = 0;
    data_ = MAKE_STORAGE<T>(rows * (cols > 0 ? cols : 0));
    rows_ = rows;
    cols_ = cols;
  }
  void RELEASE() { data_.reset(); rows_ = cols_ = 0; }
  // Changes the number of rows, keeping the entries of the rows that remain.
  void RESIZE_ROWS(std::int64_t rows) {
    if (rows < 0) rows = 0;
    auto p = MAKE_STORAGE<T>(rows * cols_);
    std::int64_t keep = rows < rows_ ? rows : rows_;
    for (std::int64_t j = 0; j < cols_; ++j)
      if (keep > 0)
        std::memcpy(static_cast<void*>(p.get() + j * rows), data_.get() + j * rows_, sizeof(T) * keep);
    data_ = std::move(p);
    rows_ = rows;
  }
  T& operator()(std::int64_t i, std::int64_t j) { return data_[(i - 1) + (j - 1) * rows_]; }
  const T& operator()(std::int64_t i, std::int64_t j) const { return data_[(i - 1) + (j - 1) * rows_]; }
  T* DATA() { return data_.get(); }
  const T* DATA() const { return data_.get(); }
};

using SYMBOL = TEXT<2>;  // element symbol: a one-letter symbol keeps its blank

// What an atom's own line gave after its coordinates (bits of LINE_GAVE).
inline constexpr std::uint8_t GAVE_REFERENCE_NUMBER = 1;
inline constexpr std::uint8_t GAVE_CELL_INDICES = 2;

// Who fills and who reads each part, in the order of a run:
// - XOTA_READ_RMC6F (config/read_rmc6f.cpp) fills the header values, then
//   derives VECTORS (half length), METRIC and VOLUME; READ_ATOM_BLOCK
//   (config/atom_block.cpp) allocates and fills every per-atom array (entries
//   a line did not give hold 0; LINE_GAVE says which it gave), grows them when
//   the block runs past its capacity, and a second atom block replaces them.
// - CALCULATE_NI (config/element_runs.cpp) fills NTYPES and NI from ELEMENT_SYMBOL.
// - The main program reads, per atom: ATOMS in the folding (SET_UP_SITES) and
//   again in the Cartesian table, for the offsets within each cell;
//   REFERENCE_NUMBER and REFERENCE_CELL in the folding check, the folding, the
//   site passes, the average configuration and the Cartesian table;
//   ELEMENT_SYMBOL for the site symbols and the average configuration;
//   LINE_GAVE in the folding check. ATOM_NUMBER and ATOM_LABEL are kept for
//   the record's users; no step of a run reads them.
// - VECTORS changes meaning once: SET_UP_SITES replaces the half-length
//   supercell vectors by unit-cell vectors (METRIC keeps the supercell's), so
//   everything that converts to Cartesian runs after it.
// - X0..Z1 are the coordinate sets of EX_DISTANCE, filled by whoever calls it;
//   a run leaves them unallocated (folding takes the box coordinates from ATOMS
//   and the cell origins from the cell indices), and EX_DISTANCE then works
//   the same values out from ATOMS, REFERENCE_CELL and SUPERCELL.
// RESET_MOD_COMMONS brings all of it back to the start (storage released).
struct CONFIGURATION_RECORD {
  TEXT<80> METADATA_TITLE{}, METADATA_OWNER{}, METADATA_DATE{}, METADATA_MATERIAL{},
      METADATA_COMMENT{}, METADATA_SOURCE{};
  std::int32_t NATOMS = 0;
  std::int32_t MOVES_GENERATED = 0, MOVES_TRIED = 0, MOVES_ACCEPTED = 0, PRIOR_SAVES = 0;
  std::int32_t NSPINS = 0;
  FIXED1<std::int32_t, 3> SUPERCELL;
  std::int32_t NTYPES = 0;
  MAT3<double> VECTORS;  // (k, j): Cartesian component k of vector j, angstrom
  MAT3<double> METRIC;
  double VOLUME = 0;
  double CELL_A = 0, CELL_B = 0, CELL_C = 0, CELL_ALPHA = 0, CELL_BETA = 0, CELL_GAMMA = 0;

  ARRAY2<double> ATOMS;  // 3 x NATOMS: (k, i) box coordinate k of atom i
  ARRAY1<SYMBOL> ELEMENT_SYMBOL;
  ARRAY1<std::int32_t> ATOM_NUMBER;
  ARRAY1<std::int32_t> ATOM_LABEL;
  ARRAY1<std::int32_t> REFERENCE_NUMBER;  // exists when the block's first line gave one
  ARRAY2<std::int32_t> REFERENCE_CELL;    // NATOMS x 3, atom first
  ARRAY1<std::uint8_t> LINE_GAVE;         // per atom: GAVE_* bits of its own line
  std::int64_t FIRST_ATOM_LINE = 0;       // line in the file of atom 1, atom i on the i-th from it; 0 until a block

  ARRAY1<std::int32_t> NI;  // element-run lengths, NTYPES entries

  // For EX_DISTANCE: cell origins and box coordinates of the atoms (a run makes none).
  ARRAY1<double> X0, Y0, Z0, X1, Y1, Z1;
};

extern CONFIGURATION_RECORD MOD_COMMONS;

// Back to the state at program start (tests load several configurations).
void RESET_MOD_COMMONS();
