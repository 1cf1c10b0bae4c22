// One song-list page as the service writes it: for every song its name, its
// page code and four counts, each behind its own key. The page is read one
// song at a time, so a song that lacks a field, or has an empty one, leaves
// that cell empty and never shifts the fields of the songs after it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "service/service_hosts.h"
#include "text/text.h"

namespace vokari {

// The page's six lists, the n-th item of each belonging to the n-th song: a
// field the song lacks is an empty item. Names are still escaped; addresses
// are whole song page addresses, empty for a song without a page code.
struct SongListFields {
    TextList names;
    TextList addresses;
    TextList listens;
    TextList flowers;
    TextList forwards;
    TextList comments;
};

// `whole` false: the page did not arrive whole (the connection broke, or a
// zero byte ended it early); its last song is left out unless the page shows
// that song complete. `stopRequested` is asked after every song: the reading
// ends there, with the songs read so far.
SongListFields readSongListFields(const Text& songListPage, const ServiceHosts& hosts, bool whole = true,
                                  const std::function<bool()>& stopRequested = {});

// Item `index` (from 1) of a list; a list shorter than that gives an empty text.
Text itemOf(const TextList& list, std::int32_t index);

// One song as a row shows it: the name decoded, the rest as the page gives it.
struct SongRow {
    Text name;
    Text address;
    Text listens;
    Text gifts;
    Text forwards;
    Text comments;
};

SongRow songRowOf(const SongListFields& fields, std::int32_t index);
std::vector<SongRow> songRowsOf(const SongListFields& fields);

}  // namespace vokari
