// A profile page, a song-list page and a song page taken apart exactly as the
// query and the play command take them apart, with the page arithmetic and
// the song-name decoding.
#include <cstdlib>

#include "service/page_arithmetic.h"
#include "service/profile_page.h"
#include "service/song_list_page.h"
#include "service/song_page.h"
#include "tests/fuzz/fuzz_input.h"

using namespace vokari;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::FuzzInput in(data, size);
    const ServiceHosts hosts{"127.0.0.1:47080", "127.0.0.1:47080", "127.0.0.1:47080"};

    const Profile profile = readProfile(Text(in.piece()));
    // Whatever the count says, the loop stays within the clamped 32-bit count
    // over twenty, as a float: (2^31 - 1) / 20 rounds to 107374184. Zero or
    // less asks for no page at all.
    const std::int32_t lastPage = lastPageNumber(pageCountOf(pageRatioOf(profile.workCount)));
    if (lastPage > 107374184) std::abort();

    const SongListFields fields = readSongListFields(Text(in.piece()), hosts);
    const std::vector<SongRow> rows = songRowsOf(fields);
    if (rows.size() != fields.names.size()) std::abort();

    const WorkResolution work = resolveWorkPage(Text(in.piece()), hosts);
    if (work.mp3Address.empty()) std::abort();  // always an address, at worst the media host's
    (void)songTitleOf(Text(in.piece()));
    return 0;
}
