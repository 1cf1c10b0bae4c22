// Ctrl+C (SIGINT) and SIGTERM ask the program to stop: downloads end at
// their next wait, leaving nothing of the song under way, and the program
// exits with 128 + the signal. A broken pipe is no reason to end at all.
#pragma once

namespace vokari::cli {

void installStopSignals();
bool stopRequested();
// The signal that asked to stop, 0 while none did.
int stopSignal();

}  // namespace vokari::cli
