// The simulator's sample catalogue: who the members are, what works they have,
// and what the service says about each. Everything is computed from a small
// table and a few number rules, so the same member number always gives the
// same pages and the same MP3 bytes, and a test can ask this header what to
// expect instead of copying values by hand.
//
// Texts here are UTF-8; the server encodes them into each page's own charset.
#pragma once

#include "sim/media.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokari::sim {

// What a member's HTML pages declare in their meta element, and the bytes
// they are sent in: "utf-8", "gbk" or upper-case "GBK".
enum class PageCharset { Utf8, Gbk, GbkUpper };

// Where a song page's `var a="..."` audio address points.
enum class AudioKind {
    MediaHost,        // http://<host>/userdata/userwork/<workid>.mp3
    OtherHostWithId,  // another host name, a path that still holds the work id
    WithoutId,        // an address on the media host that lacks the work id
    None,             // the page's script has no `var a="..."` at all
    WithCredentials,  // on the media host with the work id, a user name and password in front of the host
};

// What a member's picture address serves.
enum class PictureKind {
    Png,         // a 96x96 PNG of the member's own colours (image/png)
    Jpeg,        // a small JPEG (image/jpeg)
    NotAnImage,  // an HTML page, labelled image/png as the address promises
};

// A song whose entry in the song list lacks something a client relies on.
enum class ListQuirk {
    None,
    EmptyName,      // "songname":"" (the song's name is empty)
    NoListenCount,  // no "listennum" key
    NoPageCode,     // no "enworkid" key: the row has no song page address
};

// Faults the server can put on a reply.
enum class FaultMode {
    None = 0,
    Reset = 1,           // headers and half the body, then a TCP reset
    Stall = 2,           // nothing at all for the stall time, then the normal reply
    ServerError = 3,     // status 500 with an error page
    Garbage = 4,         // bytes that are not HTTP at all, then close
    Binary = 5,          // status 200, text/html, random bytes as the body
    Huge = 6,            // the normal body followed by tens of megabytes of filler
    ZeroByte = 7,        // the normal page with a zero byte before its markers
    UnknownCharset = 8,  // the page declares a charset label nobody knows
    RedirectLoop = 9,    // 302 back to the same address, forever
    RedirectStall = 10,  // 302 back to the same address whose announced body stops after three bytes
    EndlessInterim = 11, // an interim 102 head every 100 ms, never a response
    Drip = 12,           // the normal reply, one byte a second
    ResetResumable = 13, // a plain request: half the body, then a reset; a range request: answered
    ResetNoRanges = 14,  // a plain request: half, then a reset; a range request: the whole body with 200
    ResetBadRange = 15,  // a plain request: half, then a reset; a range request: 206 for the wrong range
    HugeDeclared = 16,   // 200 declaring a 2 GiB body, then a few bytes and silence
    Slow = 17,           // the normal reply at 256 KiB a second
    NotFound = 18,       // status 404 with an error page
    // Modes marked "versions" cut a plain request half-way, as ResetResumable
    // does, and serve another version of the MP3 file on every request:
    // changingVersion() gives the bytes and validators of each.
    Changing = 19,         // versions, each with its own strong ETag and date; If-Range honoured
    WeakEtag = 20,         // versions, ETag W/"..." and no Last-Modified; a range gets another version
    SameSecond = 21,       // versions, no ETag, Last-Modified equal to Date; a range gets another version
    NoValidators = 22,     // versions, neither ETag nor Last-Modified; a range gets another version
    Html200 = 23,          // status 200, text/html: a "file not found" page
    OtherVersion206 = 24,  // versions, strong ETag; any range gets a 206 of another version, If-Range ignored
    UndeclaredHuge = 25,   // 200 chunked, no length: the body, then filler to twice the huge size
    // "Not now" answers a client should ask again after, with the server's
    // Retry-After when one is set (ServerOptions::retryAfter).
    TooManyRequests = 26,     // status 429
    BadGateway = 27,          // status 502
    Unavailable = 28,         // status 503
    GatewayTimeout = 29,      // status 504
    BusyOnce = 30,            // the first request for each target gets 503, every later one the normal reply
    ProxyAuthRequired = 31,   // status 407 with Proxy-Authenticate, as a proxy that wants a login
};
inline constexpr int kFaultModeCount = 31;

// Which resource of a fault member carries its fault.
enum class FaultTarget { Profile = 1, SongList = 2, SongPage = 3, Mp3 = 4, Picture = 5 };
inline constexpr int kFaultTargetCount = 5;

std::string_view faultModeName(FaultMode mode);
std::optional<FaultMode> faultModeFromName(std::string_view name);

struct Member {
    std::string number;         // the home-page number: /u/<number>
    std::string userId;         // `var userid = '...'`, used by the song-list pages
    int works = 0;              // how many works the song list really holds
    std::string workCountText;  // `var worknum = <text>;` as written on the page
    PageCharset charset = PageCharset::Gbk;
    std::string nickname;
    // Exactly what the pages write for the nickname: the nickname with "&",
    // "<", ">" and '"' escaped, unless the member's row writes it its own way
    // (other entities, raw control bytes).
    std::string nicknameHtml;
    // The name a reader of the profile page shows: entities decoded, control
    // characters left out. The nickname itself for most members.
    std::string displayName;
    PictureKind picture = PictureKind::Png;
    int follows = 0;
    int fans = 0;
    std::string purpose;
    FaultMode fault = FaultMode::None;
    FaultTarget faultTarget = FaultTarget::Profile;
};

struct Work {
    std::int64_t workId = 0;
    std::string enWorkId;     // the song page is /s/<enWorkId>
    int index = 0;            // 0-based position in the member's song list
    std::string name;         // the song name, decoded
    std::string escapedName;  // exactly what follows `"songname":"` in the list
    std::string title;        // exactly what stands between <title> and " Vokari,音符随心飞"
    AudioKind audio = AudioKind::MediaHost;
    ListQuirk quirk = ListQuirk::None;
    int listens = 0;
    int flowers = 0;
    int forwards = 0;
    int comments = 0;
};

// Member numbers with a fixed role. README.md describes each one.
namespace members {
inline constexpr std::string_view kNoWorks = "10000";
inline constexpr std::string_view kOneWork = "10001";
inline constexpr std::string_view kOnePage = "10020";
inline constexpr std::string_view kOnePageAndOne = "10021";
inline constexpr std::string_view kTwoPages = "10040";
inline constexpr std::string_view kTwoPagesAndOne = "10041";
inline constexpr std::string_view kTrailingWorkCount = "10035";
inline constexpr std::string_view kBigMedia = "10050";
inline constexpr std::string_view kHugeMedia = "10051";
inline constexpr std::string_view kCredentialsAudio = "10778";
inline constexpr std::string_view kRepeatedNames = "10779";
inline constexpr std::string_view kEmptyName = "10801";
inline constexpr std::string_view kNoListenCount = "10802";
inline constexpr std::string_view kNoPageCode = "10803";
inline constexpr std::string_view kSpecial = "10777";
inline constexpr std::string_view kSlashName = "10790";
inline constexpr std::string_view kControlName = "10791";
inline constexpr std::string_view kEntityName = "10792";
inline constexpr std::string_view kLongName = "10793";
inline constexpr std::string_view kThousand = "11000";
inline constexpr std::string_view kMissing = "99999";
}  // namespace members

// The rows of the fixed table, in order (synthetic and fault members excluded).
std::vector<Member> tableMembers();

// A member by number: a table row, a fault member (40000 + 10 * mode + target)
// or a synthetic one (2000000 + N has N works). Anything else is no member.
std::optional<Member> findMember(std::string_view number);
std::optional<Member> findMemberByUserId(std::string_view userId);

std::string faultMemberNumber(FaultMode mode, FaultTarget target);
inline constexpr int kMaxSyntheticWorks = 999999;
std::string syntheticMemberNumber(int works);

// The member's works, in song-list order. workAt() is for large members.
std::vector<Work> worksOf(const Member& member);
Work workAt(const Member& member, int index);

// A work by its song page code, with the member that owns it.
struct OwnedWork {
    Member member;
    Work work;
};
std::optional<OwnedWork> findWork(std::string_view enWorkId);
std::optional<OwnedWork> findWorkById(std::int64_t workId);

// The address the song page's `var a="..."` holds for a request that named
// `host` (host or host:port) in its Host line; empty for AudioKind::None.
std::string pageAudioAddress(const Work& work, std::string_view host);
// The path on this server that serves the bytes of OtherHostWithId works.
std::string otherHostAudioPath(const Work& work);

// The recording served at /userdata/userwork/<workid>.mp3. The big-media work
// is about 50 MB, the huge-media work about 500 MB; every other work is a few
// kilobytes. mp3Bytes() is all of it.
// `owner` is the member whose work it is.
Mp3Recording mp3Recording(const Member& owner, const Work& work);
std::string mp3Bytes(const Member& owner, const Work& work);

// An MP3 file as it stands at one moment, with the validators nginx derives
// from the file's modification time and size.
struct Mp3Version {
    Mp3Recording recording;
    std::int64_t modified = 0;  // seconds since 1970-01-01 UTC, some time in 2024
    std::string etag;           // "<hex of modified>-<hex of size>", quotes included: a strong tag
    std::string lastModified;   // httpDate(modified)
};
// The file every request gets unless a fault says otherwise.
Mp3Version mp3Version(const Member& owner, const Work& work);
// Version k (1, 2, ...) of a file that keeps changing: other tone, other ID3
// title, a later modification time, so bytes and validators differ from every
// other version and from mp3Version(); the length stays the same (up to
// version 9999). The server counts versions per work from 1, one per request
// in the modes that change the file.
Mp3Version changingVersion(const Member& owner, const Work& work, int k);

// "Sun, 06 Nov 1994 08:49:37 GMT": the one date format HTTP senders use.
std::string httpDate(std::int64_t secondsSinceEpoch);

// The member picture: its path, the exact bytes served there (PNG, JPEG or,
// for PictureKind::NotAnImage, a page), and the type they are labelled with.
std::string picturePath(const Member& member);
std::string pictureBytes(const Member& member);
std::string pictureContentType(const Member& member);

}  // namespace vokari::sim
