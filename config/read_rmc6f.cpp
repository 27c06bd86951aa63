// The .rmc6f reader: the reading line, the version check, the header loop with
// its keyword table, the lattice check and the closing steps. Atom lines,
// geometry and element runs are in atom_block, cell_geometry and element_runs.
#include "config/read_rmc6f.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "config/atom_block.h"
#include "config/cell_geometry.h"
#include "config/element_runs.h"
#include "config/mod_commons.h"
#include "config/text/run_end.h"
#include "config/text/text_input.h"
#include "config/text/text_output.h"

namespace {

constexpr int VERSION_LENGTH = 80;
constexpr int HEADER_LENGTH = 132;  // characters of a header line that are examined
constexpr LAYOUT STOP_LINE{"(A)"};  // the plain lines of the reader's own stops

// The keywords in the order they are tested; the first one found decides.
enum KEYWORD : int {
  METADATA_TITLE_KEY, METADATA_OWNER_KEY, METADATA_DATE_KEY, METADATA_MATERIAL_KEY,
  METADATA_COMMENT_KEY, METADATA_SOURCE_KEY, MOVES_GENERATED_KEY, MOVES_TRIED_KEY,
  MOVES_ACCEPTED_KEY, PRIOR_SAVES_KEY, NATOMS_KEY, NSPINS_KEY, SUPERCELL_KEY, CELL_KEY,
  VECTORS_KEY, ATOMS_KEY, NO_KEYWORD
};
constexpr std::string_view KEYWORDS[NO_KEYWORD] = {
    "METADATA TITLE", "METADATA OWNER", "METADATA DATE", "METADATA MATERIAL", "METADATA COMMENT",
    "METADATA SOURCE", "NUMBER OF MOVES GENERATED", "NUMBER OF MOVES TRIED", "NUMBER OF MOVES ACCEPTED",
    "NUMBER OF PRIOR CONFIGURATION SAVES", "NUMBER OF ATOMS", "NUMBER OF SPINS", "SUPERCELL DIMENSIONS",
    "CELL (ANG/DEG)", "LATTICE VECTORS (ANG)", "ATOMS"};

// Other programs write "Number of types of atoms:"; its label holds ATOMS and
// would open the atom block.
constexpr std::string_view TYPES_OF_ATOMS = "NUMBER OF TYPES OF ATOMS";

// The reader's own state for one call.
struct READER_STATE {
  std::string FILE_NAME;
  INPUT_SOURCE CONFIG;
  char BUFFER[HEADER_LENGTH];
  int IOS = READ_OK;
  bool CELL_SEEN = false;
  bool VECTORS_SEEN = false;
  bool ATOMS_SEEN = false;  // an atom block has been read
  CELL_VALUES CELL_LINE;    // a, b, c, alpha, beta, gamma of the last cell line; 0 until one
  std::int64_t NATOMS_LINE = 0;  // the line that last set NATOMS, for the error report
};

std::string ON_LINE(const READER_STATE& S) { return " on line " + std::to_string(S.CONFIG.line_number); }

void CHECK_VERSION_LINE(READER_STATE& S) {
  char VERSION_LINE[VERSION_LENGTH];
  int status = READ_LINE(S.CONFIG, VERSION_LINE, VERSION_LENGTH);
  if (status != READ_OK) ERROR_REPORT(READ_FAILURE_TEXT(S.CONFIG, status), S.FILE_NAME);
  LEFT_ADJUST(VERSION_LINE, VERSION_LENGTH);
  if (std::string_view(VERSION_LINE, VERSION_LENGTH).find("Version 6f") == std::string_view::npos) {
    WRITE_FREE_LINE(CONSOLE(), {"Configuration file has wrong format; expected type version 6f"});
    END_RUN(EXIT_STOP);
  }
}

// Index of the first ":" or, without one, the length without trailing blanks.
int COLON_POSITION(const char* BUFFER) {
  std::string_view line(BUFFER, HEADER_LENGTH);
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) return static_cast<int>(colon);
  return static_cast<int>(TRIM_TRAILING(line).size());
}

void UPPER_CASE(char* text, int n) {
  for (int k = 0; k < n; ++k)
    if (text[k] >= 'a' && text[k] <= 'z') text[k] = static_cast<char>(text[k] - 32);
}

KEYWORD FIND_KEYWORD(std::string_view line) {
  for (int k = 0; k < NO_KEYWORD; ++k)
    if (line.find(KEYWORDS[k]) != std::string_view::npos) return static_cast<KEYWORD>(k);
  return NO_KEYWORD;
}

// After the first ":", or the whole line (keyword included) without one.
std::string_view VALUE_TEXT(const char* BUFFER) {
  std::string_view line(BUFFER, HEADER_LENGTH);
  std::size_t colon = line.find(':');
  return colon == std::string_view::npos ? line : line.substr(colon + 1);
}

void STORE_TEXT_VALUE(TEXT<80>& field, std::string_view value) {
  std::size_t lead = 0;
  while (lead < value.size() && value[lead] == ' ') ++lead;
  SET_TEXT(field, value.substr(lead));
}

// The report names the line and the value, or how many numbers the line needs.
void READ_NUMBERS(READER_STATE& S, std::string_view value, std::initializer_list<FREE_TARGET> targets) {
  FREE_FAULT fault;
  if (READ_FREE(value, targets, &fault) == READ_OK) return;
  if (fault.missing)
    ERROR_REPORT("too few numbers" + ON_LINE(S) + " (" + std::to_string(targets.size()) + " needed)", S.FILE_NAME);
  ERROR_REPORT("malformed number" + ON_LINE(S) + " (" + DESCRIBE_FAULT(fault) + ")", S.FILE_NAME);
}

// Nine numbers from the lines after the keyword line, vector by vector.
void READ_LATTICE_VECTORS(READER_STATE& S) {
  MAT3<double>& V = MOD_COMMONS.VECTORS;
  S.IOS = READ_FREE(S.CONFIG, {V(1, 1), V(2, 1), V(3, 1), V(1, 2), V(2, 2), V(3, 2), V(1, 3), V(2, 3), V(3, 3)});
  if (S.IOS == READ_OK) S.VECTORS_SEEN = true;
}

void TAKE_VALUE(READER_STATE& S, KEYWORD key) {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  const std::string_view value = VALUE_TEXT(S.BUFFER);
  switch (key) {
    case METADATA_TITLE_KEY: STORE_TEXT_VALUE(R.METADATA_TITLE, value); break;
    case METADATA_OWNER_KEY: STORE_TEXT_VALUE(R.METADATA_OWNER, value); break;
    case METADATA_DATE_KEY: STORE_TEXT_VALUE(R.METADATA_DATE, value); break;
    case METADATA_MATERIAL_KEY: STORE_TEXT_VALUE(R.METADATA_MATERIAL, value); break;
    case METADATA_COMMENT_KEY: STORE_TEXT_VALUE(R.METADATA_COMMENT, value); break;
    case METADATA_SOURCE_KEY: STORE_TEXT_VALUE(R.METADATA_SOURCE, value); break;
    case MOVES_GENERATED_KEY: READ_NUMBERS(S, value, {R.MOVES_GENERATED}); break;
    case MOVES_TRIED_KEY: READ_NUMBERS(S, value, {R.MOVES_TRIED}); break;
    case MOVES_ACCEPTED_KEY: READ_NUMBERS(S, value, {R.MOVES_ACCEPTED}); break;
    case PRIOR_SAVES_KEY: READ_NUMBERS(S, value, {R.PRIOR_SAVES}); break;
    case NATOMS_KEY: {
      const std::int32_t before = R.NATOMS;  // a slash leaves it, and the line that gave it
      READ_NUMBERS(S, value, {R.NATOMS});
      if (R.NATOMS != before) S.NATOMS_LINE = S.CONFIG.line_number;
      break;
    }
    case NSPINS_KEY: READ_NUMBERS(S, value, {R.NSPINS}); break;
    case SUPERCELL_KEY: READ_NUMBERS(S, value, {R.SUPERCELL(1), R.SUPERCELL(2), R.SUPERCELL(3)}); break;
    case CELL_KEY:
      READ_NUMBERS(S, value, {S.CELL_LINE(1), S.CELL_LINE(2), S.CELL_LINE(3), S.CELL_LINE(4), S.CELL_LINE(5),
                              S.CELL_LINE(6)});
      S.CELL_SEEN = true;
      break;
    case VECTORS_KEY: READ_LATTICE_VECTORS(S); break;
    case ATOMS_KEY:
      S.IOS = READ_ATOM_BLOCK(S.CONFIG, S.FILE_NAME);
      S.ATOMS_SEEN = true;
      break;
    case NO_KEYWORD: break;
  }
}

// One header line: left-adjusted, upper-cased before its first colon, then
// matched against the keywords anywhere in its 132 characters.
void DISPATCH_HEADER_LINE(READER_STATE& S) {
  LEFT_ADJUST(S.BUFFER, HEADER_LENGTH);
  const int colon = COLON_POSITION(S.BUFFER);
  UPPER_CASE(S.BUFFER, colon);
  const std::string_view line(S.BUFFER, HEADER_LENGTH);
  if (line.substr(0, static_cast<std::size_t>(colon)).find(TYPES_OF_ATOMS) != std::string_view::npos) return;
  TAKE_VALUE(S, FIND_KEYWORD(line));
}

// Ends only on a status other than 0: the end of the file, a failed lattice
// read, or the end of a block read without a count.
void HEADER_LOOP(READER_STATE& S) {
  while (S.IOS == READ_OK) {
    S.IOS = READ_LINE(S.CONFIG, S.BUFFER, HEADER_LENGTH);
    if (S.IOS != READ_OK) break;
    DISPATCH_HEADER_LINE(S);
  }
}

}  // namespace

std::string CONFIG_FILE_NAME(const TEXT<80>& CONFIG_NAME) {
  std::string name(TRIMMED(CONFIG_NAME));
  name.append(".rmc6f");
  return name;
}

void XOTA_READ_RMC6F(const TEXT<80>& CONFIG_NAME) {
  READER_STATE S;
  S.FILE_NAME = CONFIG_FILE_NAME(CONFIG_NAME);
  WRITE_FREE_LINE(CONSOLE(), {"Reading configuration file ", std::string_view(S.FILE_NAME)});
  if (!OPEN_INPUT(S.CONFIG, S.FILE_NAME)) ERROR_REPORT("cannot open file", S.FILE_NAME);
  CHECK_VERSION_LINE(S);

  CONFIGURATION_RECORD& R = MOD_COMMONS;
  R.NATOMS = 0;
  for (TEXT<80>* text : {&R.METADATA_TITLE, &R.METADATA_OWNER, &R.METADATA_DATE, &R.METADATA_MATERIAL,
                         &R.METADATA_COMMENT, &R.METADATA_SOURCE})
    SET_TEXT(*text, "");
  HEADER_LOOP(S);

  // A later "Number of atoms" line may not point past the atoms the block holds.
  if (S.ATOMS_SEEN && R.NATOMS > R.ELEMENT_SYMBOL.SIZE())
    ERROR_REPORT("more atoms declared on line " + std::to_string(S.NATOMS_LINE) + " (" + std::to_string(R.NATOMS) +
                     ") than the atom block holds (" + std::to_string(R.ELEMENT_SYMBOL.SIZE()) + ")",
                 S.FILE_NAME);
  if (!S.CELL_SEEN && !S.VECTORS_SEEN) {
    WRITE_RECORD(CONSOLE(), STOP_LINE, {"Info> No lattice information given in rmc6f file"});
    END_RUN(EXIT_STOP);
  }
  BUILD_CELL_GEOMETRY(S.VECTORS_SEEN, S.CELL_LINE);
  CLOSE_INPUT(S.CONFIG);
  STORE_CELL_PARAMETERS(S.CELL_SEEN, S.CELL_LINE);
  if (!S.ATOMS_SEEN || R.NATOMS <= 0) {
    WRITE_RECORD(CONSOLE(), STOP_LINE, {"Exit> No atoms found in rmc6f file"});
    END_RUN(EXIT_STOP);
  }
  if (!R.NI.ALLOCATED()) CALCULATE_NI();
}
