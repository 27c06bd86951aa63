// The main program's single state.
#include "averaging/main_state.h"

MAIN_STATE MAIN;

void RESET_MAIN_STATE() { MAIN = MAIN_STATE{}; }
