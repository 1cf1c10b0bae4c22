#include "service/song_page.h"

#include "service/addresses.h"

namespace vokari {

namespace {
// What the song page's title carries after the song's own title.
const Text kTitleSuffix(" Vokari,\xD2\xF4\xB7\xFB\xCB\xE6\xD0\xC4\xB7\xC9");  // " Vokari,音符随心飞"
}  // namespace

WorkResolution resolveWorkPage(const Text& workPage, const ServiceHosts& hosts) {
    WorkResolution w;
    w.workId = textBetween(workPage, "data-workid=\"", "\"");
    w.pageAudioAddress = textBetween(workPage, "var a=\"", "\"");
    w.mp3Address = countOccurrences(w.pageAudioAddress, w.workId) > 0 ? w.pageAudioAddress
                                                                        : mediaAddress(hosts, w.workId);
    return w;
}

Text songTitleOf(const Text& workPage) { return textBetween(workPage, "<title>", kTitleSuffix); }

}  // namespace vokari
