#include "service/member_listing.h"

#include "service/addresses.h"
#include "service/page_arithmetic.h"

namespace vokari {

MemberListing listMember(const Text& number, const ServiceHosts& hosts, const std::function<bool()>& stopRequested) {
    MemberListing listing;
    listing.profileAnswer = fetchPage(profileAddress(hosts, number));
    if (!listing.profileAnswer.had()) return listing;
    listing.profile = readProfile(listing.profileAnswer.page);
    const std::int32_t lastPage = lastPageNumber(pageCountOf(pageRatioOf(listing.profile.workCount)));
    for (std::int32_t page = 1; page <= lastPage && !(stopRequested && stopRequested()); ++page) {
        const PageAnswer answer = fetchPage(songListAddress(hosts, page - 1, listing.profile.userId));
        if (!answer.had() || !answer.whole) ++listing.failedPages;
        for (SongRow& row : songRowsOf(readSongListFields(answer.page, hosts, answer.whole, stopRequested))) {
            listing.songs.push_back(std::move(row));
        }
    }
    return listing;
}

}  // namespace vokari
