#include "service/song_list_page.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "service/addresses.h"
#include "text/unescape.h"

namespace vokari {

SongListFields readSongListFields(const Text& page, const ServiceHosts& hosts) {
    SongListFields f;
    allTextBetween(page, "songname\":\"", "\"", f.names);
    allTextBetween(page, "enworkid\":\"", "\"", f.addresses, {.prefix = songPagePrefix(hosts)});
    allTextBetween(page, "listennum\":", ",", f.listens);
    allTextBetween(page, "flowernum\":", ",", f.flowers);
    allTextBetween(page, "forwardnum\":", ",", f.forwards);
    allTextBetween(page, "commentnum\":", ",", f.comments);
    return f;
}

Text itemOf(const TextList& list, std::int32_t index) {
    if (index < 1 || static_cast<std::size_t>(index) > list.size()) return {};
    return list[static_cast<std::size_t>(index) - 1];
}

SongRow songRowOf(const SongListFields& f, std::int32_t i) {
    return {unescapeUnicode(itemOf(f.names, i)), itemOf(f.addresses, i), itemOf(f.listens, i),
            itemOf(f.flowers, i),                itemOf(f.forwards, i),  itemOf(f.comments, i)};
}

std::vector<SongRow> songRowsOf(const SongListFields& fields) {
    const auto songs = static_cast<std::int32_t>(
        std::min<std::size_t>(fields.names.size(), std::numeric_limits<std::int32_t>::max()));
    std::vector<SongRow> rows;
    rows.reserve(static_cast<std::size_t>(songs));
    for (std::int32_t i = 1; i <= songs; ++i) rows.push_back(songRowOf(fields, i));
    return rows;
}

}  // namespace vokari
