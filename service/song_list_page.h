// One song-list page as the service writes it: for every song its name, its
// page code and four counts, each behind its own key. The page is cut into
// six lists, one per key, and the n-th item of each belongs to the n-th song,
// as the page has always been read. That holds only while the six lists are
// equally long: when a song lacks a field, the lists slide apart, and the
// page is read one song at a time instead, so that song's cell stays empty
// and the songs after it keep their own fields.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "service/service_hosts.h"
#include "text/text.h"

namespace vokari {

// The page's six lists, the n-th item of each belonging to the n-th song: a
// field the song lacks is an empty item. Names are still escaped; addresses
// are whole song page addresses, empty for a song without a page code (an
// empty code still gives the bare prefix, as the list of addresses does).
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
// that song complete: its object closed, or all six of its fields there, as
// they are when the six lists are equally long. `stopRequested` is asked
// before every song: the reading ends there, with the songs read so far.
SongListFields readSongListFields(const Text& songListPage, const ServiceHosts& hosts, bool whole = true,
                                  const std::function<bool()>& stopRequested = {});

// The song-at-a-time reading on its own, whatever the lists say: each song's
// fields come from the JSON object its name stands in, or, where the page
// shows no such objects, from the keys between its name and its neighbours'
// in the order the page writes them. On a page whose songs all have their six
// fields (and, without objects, one key order) it gives the rows of the six
// lists.
SongListFields readSongBySong(const Text& songListPage, const ServiceHosts& hosts, bool whole = true);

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
