// The work resolution shared by the play and the save command, without the
// one-command-at-a-time claim that each of those takes for itself.
#pragma once

namespace vokari {

class MainWindow;

// The grid's current row when it is a song with a page address, else 0: a
// row whose song has no page is no song to play or save.
int selectedSongRow(MainWindow& window);

// Fetches the selected row's song page and writes workPage, workId,
// pageAudioAddress and mp3Address. Does nothing without a selected song row;
// writes nothing when the command was stopped during the fetch.
void resolveWork(MainWindow& window);

}  // namespace vokari
