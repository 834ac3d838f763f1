// Start-up settings, the console, the interrupt handler: the driver's surroundings.
#pragma once

// Floating-point settings, standard streams kept reserved, the interrupt handler installed.
void START_UP();

// The three completion banner lines on standard output.
void WRITE_BANNER();

// Prompts, reads one reply per line and runs each non-empty reply as a command, until a reply
// begins with CR or LF, the input ends or a read fails.
void PAUSE();
