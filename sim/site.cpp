/*
 * Turns a decoded request into the reply one of the service's hosts would give, before any fault
 * is applied. serveSite tests the path against fixed prefixes and suffixes in a set order, and the
 * first match picks a handler. Each handler looks up the member or work in the catalogue and fills
 * the resource kind, owner, content type and either a page body or an MP3 recording with its
 * validators. A missing work, MP3 or picture gives a 404 page, while an unknown profile number
 * still gets a 200 page. memberFaultApplies later decides whether a member's own fault belongs on
 * the resource that was served.
 */
#include "sim/site.h"

#include "sim/pages.h"

#include <charconv>

namespace vokari::sim {

namespace {

constexpr std::string_view kProfilePrefix = "/u/";
constexpr std::string_view kSongListPath = "/member/personcenter/loadmore.php";
constexpr std::string_view kSongPagePrefix = "/s/";
constexpr std::string_view kMediaPrefix = "/userdata/userwork/";
constexpr std::string_view kOtherHostPrefix = "/cdn/listen/";
constexpr std::string_view kPicturePrefix = "/userdata/avatar/";
constexpr std::string_view kPlayerPath = "/play/swf/03.swf";

// The charset part uses the same label that is written into the page, so the header and the page
// agree.
std::string htmlType(PageCharset charset) { return "text/html; charset=" + std::string(charsetLabel(charset)); }

// Accepts only an entire non-empty string of digits with an optional leading minus: "12a", "" and
// "+3" give nothing, as does a value too large for 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "<prefix><middle><suffix>" gives middle; anything else gives nothing.
std::optional<std::string_view> between(std::string_view path, std::string_view prefix, std::string_view suffix) {
    // The size test stops prefix and suffix from overlapping; the middle may still be empty, for
    // example "/u/" with prefix "/u/".
    if (path.size() < prefix.size() + suffix.size() || !path.starts_with(prefix) || !path.ends_with(suffix))
        return std::nullopt;
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

Reply notFound() {
    Reply r;
    r.status = 404;
    r.contentType = "text/html";
    r.body = notFoundPage();
    return r;
}

Reply profile(std::string_view number, const std::string& host) {
    Reply r;
    r.resource = Resource::Profile;
    r.owner = findMember(number);
    // A number that belongs to nobody still gets the site's page, only
    // without any of the member's fields: the service answers 200 here.
    const PageCharset charset = r.owner ? r.owner->charset : PageCharset::Gbk;
    r.contentType = htmlType(charset);
    const std::string_view label = charsetLabel(charset);
    r.body = encodePage(r.owner ? profilePage(*r.owner, host, label) : noSuchMemberPage(number, label), charset);
    return r;
}

Reply songList(const SiteRequest& request) {
    Reply r;
    r.resource = Resource::SongList;
    r.contentType = "text/html; charset=utf-8";
    // Gives a value for the key when it is present, so a repeated key yields one of its values.
    const auto param = [&](const char* key) -> std::optional<std::string> {
        const auto it = request.params.find(key);
        if (it == request.params.end()) return std::nullopt;
        return it->second;
    };
    const auto userId = param("userid");
    const auto page = param("pageNum");
    const auto pageIndex = page ? wholeNumber(*page) : std::nullopt;
    // The 0 to 1000000 range is checked before the cast to int below, so the cast cannot overflow.
    if (!userId || !pageIndex || *pageIndex < 0 || *pageIndex > 1000000) {
        r.body = badSongListRequest();
        return r;
    }
    // An unknown userid still gets a song list, built with a null member.
    r.owner = findMemberByUserId(*userId);
    r.body = songListPage(r.owner ? &*r.owner : nullptr, static_cast<int>(*pageIndex));
    return r;
}

Reply song(std::string_view enWorkId, const std::string& host) {
    auto found = findWork(enWorkId);
    if (!found) return notFound();
    Reply r;
    r.resource = Resource::SongPage;
    const PageCharset charset = found->member.charset;
    r.contentType = htmlType(charset);
    r.body = encodePage(songPage(found->member, found->work, host, charsetLabel(charset)), charset);
    // The member is moved only after songPage has used it.
    r.owner = std::move(found->member);
    return r;
}

Reply mp3(std::string_view workId) {
    const auto id = wholeNumber(workId);
    // A non-numeric id such as "abc" skips the lookup and falls through to the 404.
    auto found = id ? findWorkById(*id) : std::nullopt;
    if (!found) return notFound();
    Reply r;
    r.resource = Resource::Mp3;
    r.contentType = "audio/mpeg";
    Mp3Version version = mp3Version(found->member, found->work);
    r.recording = std::move(version.recording);
    r.etag = std::move(version.etag);
    r.lastModified = std::move(version.lastModified);
    // The work and member are moved only after mp3Version has read them.
    r.work = std::move(found->work);
    r.owner = std::move(found->member);
    return r;
}

Reply picture(std::string_view userId) {
    auto member = findMemberByUserId(userId);
    if (!member) return notFound();
    Reply r;
    r.resource = Resource::Picture;
    r.contentType = pictureContentType(*member);
    r.body = pictureBytes(*member);
    r.owner = std::move(member);
    return r;
}

Reply player() {
    Reply r;
    r.resource = Resource::Player;
    r.contentType = "application/x-shockwave-flash";
    r.body = playerPlaceholder();
    return r;
}

}  // namespace

Reply serveSite(const SiteRequest& request) {
    const std::string_view path = request.path;
    // Only a single segment after "/u/" is a profile, so "/u/12/x" falls through the other routes
    // to the 404.
    if (auto number = between(path, kProfilePrefix, ""); number && number->find('/') == std::string_view::npos)
        return profile(*number, request.host);
    if (path == kSongListPath) return songList(request);
    // Unlike profiles, the song code may contain slashes, because any remainder after "/s/" is
    // accepted.
    if (auto code = between(path, kSongPagePrefix, "")) return song(*code, request.host);
    if (auto id = between(path, kMediaPrefix, ".mp3")) return mp3(*id);
    // Both media paths lead to the same handler: "/cdn/listen/42_128k.mp3" and
    // "/userdata/userwork/42.mp3" both give id "42".
    if (auto id = between(path, kOtherHostPrefix, "_128k.mp3")) return mp3(*id);
    if (auto id = between(path, kPicturePrefix, "_big.png")) return picture(*id);
    if (path == kPlayerPath) return player();
    return notFound();
}

// Player and NotFound match no target, so a member's fault never lands on them; the final false
// covers values outside the switch.
bool memberFaultApplies(const Member& member, Resource resource) {
    switch (member.faultTarget) {
    case FaultTarget::Profile: return resource == Resource::Profile;
    case FaultTarget::SongList: return resource == Resource::SongList;
    case FaultTarget::SongPage: return resource == Resource::SongPage;
    case FaultTarget::Mp3: return resource == Resource::Mp3;
    case FaultTarget::Picture: return resource == Resource::Picture;
    }
    return false;
}

}  // namespace vokari::sim
