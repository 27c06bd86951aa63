// Entry point of rmcaverage: no arguments, no settings; the run is the dialogue.
#include "averaging/run_driver.h"

int main() { return MAIN_PROGRAM(); }
