// The single configuration record of the process.
#include "config/mod_commons.h"

CONFIGURATION_RECORD MOD_COMMONS;

void RESET_MOD_COMMONS() { MOD_COMMONS = CONFIGURATION_RECORD{}; }
