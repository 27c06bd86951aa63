// The .rmc6f configuration reader and the name of the file it reads: version
// line, header keyword lines, the lattice check and the closing steps. The
// atom lines are atom_block's.
#pragma once
#include <string>

#include "config/fixed_text.h"

// The configuration's file: CONFIG_NAME without its trailing blanks, then
// ".rmc6f"; leading and inner blanks belong to the name.
std::string CONFIG_FILE_NAME(const TEXT<80>& CONFIG_NAME);

// Reads the file CONFIG_FILE_NAME(CONFIG_NAME) into MOD_COMMONS,
// derives the cell geometry and counts the element runs. CONFIG_NAME is the
// configuration name the main program asked for, without its extension. Ends
// the run on a file it cannot use.
void XOTA_READ_RMC6F(const TEXT<80>& CONFIG_NAME);
