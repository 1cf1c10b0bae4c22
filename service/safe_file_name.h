// The file name a song is saved under. The song name comes from the service,
// so it must not choose the folder, hide the file or make a name the file
// system refuses.
#pragma once

#include <string>
#include <string_view>

namespace vokari {

// The song name (UTF-8) made safe, followed by ".mp3": path separators,
// control characters and the characters file systems refuse become '_',
// leading dots go and so do trailing dots and spaces, a Windows device name
// (CON, aux.txt, COM1 …) gets a leading '_', an empty name becomes a
// fallback, and the whole name stays within 255 bytes, cut between
// characters. Bytes that are not UTF-8 count as U+FFFD.
std::string safeSongFileName(std::string_view songName);

}  // namespace vokari
