// A song's own page: its work id, the audio address its script names, its
// title, and the rule that picks the MP3 address from the first two.
#pragma once

#include "service/service_hosts.h"
#include "text/text.h"

namespace vokari {

struct WorkResolution {
    Text workId;
    Text pageAudioAddress;
    Text mp3Address;
};

// The page's own audio address when it names the work id, whatever its host;
// otherwise the address on the media host built from the id, even an empty one.
WorkResolution resolveWorkPage(const Text& workPage, const ServiceHosts& hosts);

// The title without the site's suffix; empty when the suffix is not there.
Text songTitleOf(const Text& workPage);

}  // namespace vokari
