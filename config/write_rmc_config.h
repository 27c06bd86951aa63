// The configuration writer: MOD_COMMONS back out as a .rmc6f file.
#pragma once
#include "config/text/text_output.h"

// Writes the record to a channel the caller opened, then closes the channel.
void WRITE_RMC_CONFIG(OUTPUT_CHANNEL& CONFIG_UNIT);
