// The atom block of the .rmc6f reader: the lines after the "ATOMS" keyword line
// parsed into the per-atom arrays of MOD_COMMONS. The header loop around it is
// read_rmc6f's.
#pragma once
#include <cstdint>
#include <string_view>

#include "config/mod_commons.h"
#include "config/text/text_input.h"

// Reads NATOMS atom lines from CONFIG (just after the "ATOMS" keyword line), or,
// when NATOMS is not positive, every line to the end of the file, NATOMS becoming
// their count. The per-atom arrays are made anew; the first line decides whether
// REFERENCE_NUMBER and REFERENCE_CELL exist. Returns the status of the last read.
// An early end of the file, a malformed line or exhausted memory ends the run.
int READ_ATOM_BLOCK(INPUT_SOURCE& CONFIG, std::string_view FILE_NAME);

inline constexpr int ATOM_LINE_LENGTH = 132;  // characters of an atom line that are parsed

// What one atom line gives before it is stored: the atom number (i when the line
// has none), the symbol, the label (0 without one), the three fractional
// coordinates as read, and the NTRAILING integers after them.
struct ATOM_LINE {
  std::int32_t NUMBER = 0;
  SYMBOL ELEMENT{};
  std::int32_t LABEL = 0;
  double F[3] = {0, 0, 0};
  FIXED1<std::int32_t, 4> TRAILING_INTS;
  int NTRAILING = 0;
};

// The atom-line parse of atom i, for any line (its first 132 characters count);
// false for a malformed line, with what is wrong in `fault` when given.
bool PARSE_ATOM_LINE(std::string_view line, std::int64_t i, ATOM_LINE& A, FREE_FAULT* fault = nullptr);

// The same parse, fast, for plain lines only: every value it reads is a word of
// its own (words end at blanks) and a plain number. True with the values that
// PARSE_ATOM_LINE gives; false, with A undefined, for anything else (a tab,
// comma, slash, quote or r*v in a number, a label that is not one word, a
// malformed line), which PARSE_ATOM_LINE then decides. The line must be
// followed by INPUT_SLACK readable bytes, as NEXT_LINE's lines are.
bool PARSE_PLAIN_ATOM_LINE(std::string_view line, std::int64_t i, ATOM_LINE& A);
