// The .rmc6f configuration reader: version line, header keyword lines, the
// lattice check and the closing steps. The atom lines are atom_block's.
#pragma once
#include "config/fixed_text.h"

// Reads CONFIG_NAME (without trailing blanks) + ".rmc6f" into MOD_COMMONS,
// derives the cell geometry and counts the element runs. CONFIG_NAME is the
// configuration name the main program asked for, without its extension. Ends
// the run on a file it cannot use.
void XOTA_READ_RMC6F(const TEXT<80>& CONFIG_NAME);
