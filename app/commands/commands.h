// The three user commands of the window: the query, the play and the save.
// Each runs on the window thread to its end, yields to window events only
// where the fetchers and the waits do, and stops at its next step once the
// window is closing.
#pragma once

#include "app/main_window.h"

namespace vokari {

// Lists the member whose home-page number is in the edit box.
void onQueryClicked(MainWindow& window);

// Works out the MP3 address of the selected song row into the program state.
void resolveSelectedWork(MainWindow& window);

// Plays the selected song row once or in a loop, as the play-mode box says.
void playSelectedWork(MainWindow& window);

// Asks where the selected song (or every selected song) goes and hands the
// download to the downloads window; returns once it is handed over, and the
// outcome is told when the download ends.
void onSaveRequested(MainWindow& window);

// The three, bound to the window's events as the program runs them.
inline WindowCommands programCommands() { return {onQueryClicked, playSelectedWork, onSaveRequested}; }

}  // namespace vokari
