// Element runs: maximal stretches of consecutive atoms with equal symbols,
// counted into NTYPES and NI and printed on the console. The reader calls it.
#pragma once

// Sets NTYPES, creates and fills NI and writes the run lines on the console.
// Needs NATOMS >= 1 atoms in ELEMENT_SYMBOL (the reader stops before otherwise).
void CALCULATE_NI();
