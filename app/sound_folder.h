// Where the player keeps a song while it arrives and plays: a folder of the
// user's own. In the shared temporary folder every other local user could
// read what is being listened to.
#pragma once

#include <chrono>

#include <QString>

namespace vokari {

// $XDG_CACHE_HOME/vokari-tool (~/.cache/vokari-tool without it), or
// vokari-tool in the runtime folder when the cache folder cannot be had.
// Made on the first call with mode 0700, and brought back to 0700 when it
// was looser; a folder that belongs to another user is not used. Empty when
// neither place will do.
QString privateSoundFolder();

// A partial file of a running player is written to or locked; one left alone
// this long was left behind by a player that ended without cleaning up.
inline constexpr std::chrono::seconds kStaleSoundAge{60};

// Removes what a crashed player left in `folder`: partial files
// (".vokari-*.part") untouched for `age` that no download holds locked.
// Answers how many went.
int sweepStaleSoundFiles(const QString& folder, std::chrono::seconds age = kStaleSoundAge);

}  // namespace vokari
