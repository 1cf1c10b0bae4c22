#include "service/member_listing.h"

#include "service/addresses.h"
#include "service/page_arithmetic.h"

namespace vokari {

MemberListing listMember(const Text& number, const ServiceHosts& hosts, const std::function<bool()>& stopRequested) {
    return listMember(number, hosts, ListingOptions{.stopRequested = stopRequested});
}

MemberListing listMember(const Text& number, const ServiceHosts& hosts, const ListingOptions& options) {
    const std::function<bool()>& stopRequested = options.stopRequested;
    MemberListing listing;
    listing.profileAnswer = fetchPage(profileAddress(hosts, number));
    if (!listing.profileAnswer.had()) return listing;
    listing.profile = readProfile(listing.profileAnswer.page);
    const std::int32_t lastPage = lastPageNumber(pageCountOf(pageRatioOf(listing.profile.workCount)));
    for (std::int32_t page = 1; page <= lastPage && !(stopRequested && stopRequested()); ++page) {
        const PageAnswer answer = fetchPage(songListAddress(hosts, page - 1, listing.profile.userId));
        if (!answer.had() || !answer.whole) ++listing.failedPages;
        std::vector<SongRow> rows = songRowsOf(readSongListFields(answer.page, hosts, answer.whole, stopRequested));
        if (options.onPage) options.onPage(rows);
        for (SongRow& row : rows) listing.songs.push_back(std::move(row));
    }
    return listing;
}

}  // namespace vokari
