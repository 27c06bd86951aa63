// The configuration writer: version line, metadata written only when not blank,
// counters, supercell, a cell line derived from VECTORS, full-length lattice
// vectors, "Atoms:" and one line per atom. The reader is read_rmc6f's.
#include "config/write_rmc_config.h"

#include <cstdint>
#include <cstring>

#include "config/cell_geometry.h"
#include "config/mod_commons.h"

namespace {

constexpr LAYOUT TEXT_LINE{"(A)"};
constexpr LAYOUT COUNTER_LINE{"(A, I0)"};
constexpr LAYOUT SUPERCELL_LINE{"(A, I0, 2X, I0, 2X, I0)"};
constexpr LAYOUT CELL_LINE{"(A, 6F12.6)"};
constexpr LAYOUT VECTOR_LINE{"(3F12.6)"};
constexpr LAYOUT RMC6F_ATOM_LINE{"(I6, 1X, A4, 3F12.6, I6, 3I4)"};
// Indices above 999999 would be six asterisks: written in full, the file reads back.
constexpr LAYOUT RMC6F_LONG_INDEX_ATOM_LINE{"(I0, 1X, A4, 3F12.6, I6, 3I4)"};
constexpr std::int64_t WIDEST_I6 = 999999;

// The 20-character label followed directly by the value without its trailing
// blanks; nothing for a blank value.
void WRITE_METADATA(OUTPUT_CHANNEL& ch, std::string_view label, const TEXT<80>& value) {
  const std::string_view kept = TRIMMED(value);
  if (kept.empty()) return;
  char line[100];
  std::memcpy(line, label.data(), label.size());
  std::memcpy(line + label.size(), kept.data(), kept.size());
  WRITE_RECORD(ch, TEXT_LINE, {std::string_view(line, label.size() + kept.size())});
}

void WRITE_HEADER(OUTPUT_CHANNEL& ch) {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  WRITE_RECORD(ch, TEXT_LINE, {"(Version 6f format configuration file)"});
  WRITE_METADATA(ch, "Metadata title:     ", R.METADATA_TITLE);
  WRITE_METADATA(ch, "Metadata owner:     ", R.METADATA_OWNER);
  WRITE_METADATA(ch, "Metadata date:      ", R.METADATA_DATE);
  WRITE_METADATA(ch, "Metadata material:  ", R.METADATA_MATERIAL);
  WRITE_METADATA(ch, "Metadata comment:   ", R.METADATA_COMMENT);
  WRITE_METADATA(ch, "Metadata source:    ", R.METADATA_SOURCE);
  WRITE_RECORD(ch, COUNTER_LINE, {"Number of moves generated:           ", R.MOVES_GENERATED});
  WRITE_RECORD(ch, COUNTER_LINE, {"Number of moves tried:               ", R.MOVES_TRIED});
  WRITE_RECORD(ch, COUNTER_LINE, {"Number of moves accepted:            ", R.MOVES_ACCEPTED});
  WRITE_RECORD(ch, COUNTER_LINE, {"Number of prior configuration saves: ", R.PRIOR_SAVES});
  WRITE_RECORD(ch, COUNTER_LINE, {"Number of atoms:                     ", R.NATOMS});
  WRITE_RECORD(ch, SUPERCELL_LINE,
               {"Supercell dimensions:                ", R.SUPERCELL(1), R.SUPERCELL(2), R.SUPERCELL(3)});
  const CELL_VALUES CELL = CELL_FROM_HALF_VECTORS(R.VECTORS);
  WRITE_RECORD(ch, CELL_LINE, {"Cell (Ang/deg): ", CELL(1), CELL(2), CELL(3), CELL(4), CELL(5), CELL(6)});
  WRITE_RECORD(ch, TEXT_LINE, {"Lattice vectors (Ang):"});
  for (int j = 1; j <= 3; ++j)
    WRITE_RECORD(ch, VECTOR_LINE, {2 * R.VECTORS(1, j), 2 * R.VECTORS(2, j), 2 * R.VECTORS(3, j)});
  WRITE_RECORD(ch, TEXT_LINE, {"Atoms:"});
}

// Which items the lines carry is decided once: 5 (coordinates), 6 (and the
// reference number) or 9 (and the cell indices).
void WRITE_ATOMS(OUTPUT_CHANNEL& ch) {
  const CONFIGURATION_RECORD& R = MOD_COMMONS;
  const bool WITH_NUMBER = R.REFERENCE_NUMBER.ALLOCATED();
  const bool WITH_CELL = WITH_NUMBER && R.REFERENCE_CELL.ALLOCATED();
  const std::size_t items = WITH_CELL ? 9 : WITH_NUMBER ? 6 : 5;
  for (std::int64_t i = 1; i <= R.NATOMS; ++i) {
    const VALUE values[9] = {
        static_cast<std::int32_t>(i),
        VIEW(R.ELEMENT_SYMBOL(i)),
        (R.ATOMS(1, i) + 1) * 0.5,
        (R.ATOMS(2, i) + 1) * 0.5,
        (R.ATOMS(3, i) + 1) * 0.5,
        WITH_NUMBER ? R.REFERENCE_NUMBER(i) : 0,
        WITH_CELL ? R.REFERENCE_CELL(i, 1) : 0,
        WITH_CELL ? R.REFERENCE_CELL(i, 2) : 0,
        WITH_CELL ? R.REFERENCE_CELL(i, 3) : 0,
    };
    WRITE_RECORD(ch, i > WIDEST_I6 ? RMC6F_LONG_INDEX_ATOM_LINE : RMC6F_ATOM_LINE,
                 std::span<const VALUE>(values, items));
  }
}

}  // namespace

void WRITE_RMC_CONFIG(OUTPUT_CHANNEL& CONFIG_UNIT) {
  WRITE_HEADER(CONFIG_UNIT);
  WRITE_ATOMS(CONFIG_UNIT);
  CLOSE_OUTPUT(CONFIG_UNIT);
}
