// A member's whole song list, read as the window's query reads it (the
// profile, then every song-list page in order), without the window and
// without its pauses: for the command-line program.
#pragma once

#include <functional>
#include <vector>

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

// `number` goes into the address as it is. `stopRequested` is asked between
// pages (an absurd work count asks for millions of them).
MemberListing listMember(const Text& number, const ServiceHosts& hosts, const std::function<bool()>& stopRequested = {});

}  // namespace vokari
