// The main program: the name prompt and its retries, the header capture, the
// steps of the run in their order, the closing prompt and the closing pause.
#pragma once

// Runs the tool on the console (or what tests put in its place) and returns the
// exit status; every stop of the run, early or normal, comes back here.
int MAIN_PROGRAM();
