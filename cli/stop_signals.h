// Ctrl+C (SIGINT), SIGTERM and SIGHUP (the terminal closed) ask the program
// to stop: downloads end at their next wait, leaving nothing of the song
// under way, and the program exits with 128 + the signal. A second Ctrl+C
// ends the program at once: a rename is whole or not done, so nothing
// appears under a final name that is not the whole song, though a partial
// file may stay for the next run to continue. A broken pipe is no reason
// to end at all.
#pragma once

namespace vokari::cli {

void installStopSignals();
bool stopRequested();
// The signal that asked to stop, 0 while none did.
int stopSignal();

}  // namespace vokari::cli
