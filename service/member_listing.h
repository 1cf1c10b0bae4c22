// A member's whole song list, read as the window's query reads it (the
// profile, then every song-list page in order), without the window and
// without its pauses: for the command-line program.
#pragma once

#include <functional>
#include <vector>

#include "service/fetch_settings.h"
#include "service/page_answer.h"
#include "service/profile_page.h"
#include "service/service_hosts.h"
#include "service/song_list_page.h"

namespace vokari {

struct MemberListing {
    PageAnswer profileAnswer;  // the profile page's answer: had() or why not
    Profile profile;
    std::vector<SongRow> songs;
    int failedPages = 0;       // song-list pages that could not be had whole
};

struct ListingOptions {
    // Asked between pages and at every wait on the network.
    std::function<bool()> stopRequested;
    FetchSettings fetch;
    // Song-list pages asked for at once; their rows still come in page order.
    int jobs = 1;
    // Called on the calling thread with each page's rows, in page order, as
    // soon as that page and every one before it are in.
    std::function<void(const std::vector<SongRow>& rows)> onPage;
};

// `number` goes into the address as it is. `stopRequested` is asked between
// pages (an absurd work count asks for millions of them).
MemberListing listMember(const Text& number, const ServiceHosts& hosts, const std::function<bool()>& stopRequested = {});
MemberListing listMember(const Text& number, const ServiceHosts& hosts, const ListingOptions& options);

}  // namespace vokari
