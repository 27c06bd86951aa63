// The atom block of the .rmc6f reader: the lines after the "ATOMS" keyword line
// parsed into the per-atom arrays of MOD_COMMONS. The header loop around it is
// read_rmc6f's.
#pragma once
#include <string_view>

#include "config/text_input.h"

// Reads NATOMS atom lines from CONFIG (just after the "ATOMS" keyword line), or,
// when NATOMS is not positive, every line to the end of the file, NATOMS becoming
// their count. The per-atom arrays are made anew; the first line decides whether
// REFERENCE_NUMBER and REFERENCE_CELL exist. Returns the status of the last read.
// An early end of the file, a malformed line or exhausted memory ends the run.
int READ_ATOM_BLOCK(INPUT_SOURCE& CONFIG, std::string_view FILE_NAME);
