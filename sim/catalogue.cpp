#include "sim/catalogue.h"

#include "sim/html_escape.h"
#include "sim/media.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace vokari::sim {

namespace {

// Every member's user id is its number plus this, so the song-list pages
// (which name the user id) and the profile (which names the number) differ.
constexpr std::int64_t kUserIdOffset = 500000;
// A work id is the user id followed by six digits of 1-based position.
constexpr std::int64_t kWorksPerUser = 1000000;

constexpr std::int64_t kFaultBase = 40000;
constexpr std::int64_t kSyntheticBase = 2000000;
constexpr std::uint64_t kBigMediaSize = 50ull * 1024 * 1024;
constexpr std::uint64_t kHugeMediaSize = 500ull * 1024 * 1024;

struct MemberRow {
    std::string_view number;
    int works;
    std::string_view workCountText;  // empty: the number of works
    PageCharset charset;
    std::string_view nickname;
    int follows;
    int fans;
    std::string_view purpose;
    // Empty: the nickname with markup escaped.
    std::string_view nicknameHtml = {};
    // Empty: the nickname.
    std::string_view displayName = {};
    PictureKind picture = PictureKind::Png;
};

// Names a profile page writes awkwardly, for what becomes of them in tags
// and file names: slashes; raw control bytes (a bell, a terminal's colour
// escape, DEL); entities for markup, for Chinese by number and for a
// control byte; and one of 200 characters.
constexpr std::string_view kControlNickname = "控制\x07字符\x1b[31m红\x7f色";
constexpr std::string_view kEntityNicknameHtml =
    "&lt;b&gt;粗体&lt;/b&gt; &amp; &#x4F60;&#22909; &quot;引号&quot;&#1;/&#x2F;";
constexpr std::string_view kEntityNickname = "<b>粗体</b> & 你好 \"引号\"\x01//";
constexpr std::string_view kEntityDisplayName = "<b>粗体</b> & 你好 \"引号\"//";
constexpr std::string_view kLongNicknamePiece = "很长的名字";
constexpr int kLongNicknameRepeats = 40;

// The fixed part of the catalogue. README.md carries the same table.
constexpr std::array kTable{
    MemberRow{members::kNoWorks, 0, "", PageCharset::Utf8, "空空如也", 3, 1, "no works: no song-list page is asked for"},
    MemberRow{members::kOneWork, 1, "", PageCharset::Gbk, "一曲成名", 12, 40, "one work on one page"},
    MemberRow{members::kOnePage, 20, "", PageCharset::GbkUpper, "二十首", 7, 205, "exactly one full page"},
    MemberRow{members::kOnePageAndOne, 21, "", PageCharset::Utf8, "廿一", 0, 0, "a second page with one song"},
    MemberRow{members::kTwoPages, 40, "", PageCharset::Gbk, "四十不惑", 88, 1024, "exactly two full pages"},
    MemberRow{members::kTwoPagesAndOne, 41, "", PageCharset::GbkUpper, "四十一", 5, 6, "a third page with one song"},
    MemberRow{members::kTrailingWorkCount, 35, "35abc", PageCharset::Gbk, "尾巴", 2, 3,
              "work count written with trailing text"},
    MemberRow{members::kBigMedia, 1, "", PageCharset::Utf8, "大文件", 1, 1, "one work whose MP3 is about 50 MB"},
    MemberRow{members::kHugeMedia, 1, "", PageCharset::Gbk, "超大文件", 1, 1, "one work whose MP3 is about 500 MB"},
    MemberRow{members::kSpecial, 9, "", PageCharset::Utf8, "特别的你", 77, 777,
              "awkward song names and audio addresses"},
    MemberRow{members::kCredentialsAudio, 1, "", PageCharset::Utf8, "带密码的地址", 2, 2,
              "an audio address with a user name and password in it"},
    MemberRow{members::kRepeatedNames, 5, "", PageCharset::Utf8, "同名", 3, 3,
              "song names that repeat, or make the same file name, and one of 300 bytes"},
    MemberRow{members::kEmptyName, 3, "", PageCharset::Gbk, "无名", 1, 2, "the second song's name is empty"},
    MemberRow{members::kNoListenCount, 3, "", PageCharset::Gbk, "缺一数", 1, 2, "the second song has no listen count"},
    MemberRow{members::kNoPageCode, 3, "", PageCharset::Gbk, "无址", 1, 2, "the second song has no page code"},
    MemberRow{members::kSlashName, 3, "", PageCharset::Gbk, "AC/DC 翻唱/合集", 4, 40,
              "a display name with slashes; a JPEG picture", {}, {}, PictureKind::Jpeg},
    MemberRow{members::kControlName, 3, "", PageCharset::Utf8, kControlNickname, 5, 50,
              "a display name with raw control bytes; a picture that is no image", {}, "控制字符[31m红色",
              PictureKind::NotAnImage},
    MemberRow{members::kEntityName, 3, "", PageCharset::Gbk, kEntityNickname, 6, 60,
              "a display name written with HTML entities", kEntityNicknameHtml, kEntityDisplayName, PictureKind::Png},
    MemberRow{members::kLongName, 3, "", PageCharset::Utf8, "", 7, 70, "a display name of 200 characters", {}, {},
              PictureKind::Jpeg},
    MemberRow{members::kThousand, 1000, "", PageCharset::Gbk, "千首歌王", 1000, 100000, "a thousand works"},
};

std::string longNickname() {
    std::string name;
    for (int i = 0; i < kLongNicknameRepeats; ++i) name += kLongNicknamePiece;
    return name;
}

// Plain members draw their names from here, so most lists look like a
// karaoke member's: mostly Chinese, a few English titles.
constexpr std::array<std::string_view, 24> kNamePool{
    "晚风里的灯", "纸飞机",   "雨后的街",   "第七个夏天",   "月台",     "慢慢走",   "蓝色信箱", "听海的人",
    "旧唱片",     "远山",     "十二点零一", "风吹过的地方", "糖果屋",   "小城故事多", "白日梦", "回声",
    "Paper Moon Road", "Quiet Harbor", "星星点灯", "候鸟", "南方以南", "一整个春天", "Morning Tide", "桥边的猫",
};

struct SpecialRow {
    std::string_view name;
    AudioKind audio;
};

// The awkward cases, one per work of members::kSpecial, in list order.
constexpr std::array<SpecialRow, 9> kSpecialWorks{
    SpecialRow{"你好，世界", AudioKind::MediaHost},
    SpecialRow{"Don't Stop Now", AudioKind::MediaHost},
    SpecialRow{"Rock & Roll 摇滚", AudioKind::MediaHost},
    SpecialRow{"A/B\\Live: Why? *Best*", AudioKind::MediaHost},
    SpecialRow{".隐藏的歌", AudioKind::MediaHost},
    SpecialRow{"别处的声音", AudioKind::OtherHostWithId},
    SpecialRow{"没有编号的地址", AudioKind::WithoutId},
    SpecialRow{"无声", AudioKind::None},
    SpecialRow{"你&我's/歌:?*", AudioKind::MediaHost},
};

std::optional<std::int64_t> parseNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || text[0] == '+') return std::nullopt;
    // "010001" is not member 10001: numbers have one spelling.
    if (std::to_string(value) != text) return std::nullopt;
    return value;
}

Member fromRow(const MemberRow& row) {
    Member m;
    m.number = std::string(row.number);
    m.userId = std::to_string(*parseNumber(row.number) + kUserIdOffset);
    m.works = row.works;
    m.workCountText = row.workCountText.empty() ? std::to_string(row.works) : std::string(row.workCountText);
    m.charset = row.charset;
    m.nickname = row.number == members::kLongName ? longNickname() : std::string(row.nickname);
    m.nicknameHtml = row.nicknameHtml.empty() ? escapeHtml(m.nickname, HtmlQuotes::Escaped) : std::string(row.nicknameHtml);
    m.displayName = row.displayName.empty() ? m.nickname : std::string(row.displayName);
    m.picture = row.picture;
    m.follows = row.follows;
    m.fans = row.fans;
    m.purpose = std::string(row.purpose);
    return m;
}

Member generatedMember(std::int64_t number, int works, std::string nickname, std::string purpose) {
    Member m;
    m.number = std::to_string(number);
    m.userId = std::to_string(number + kUserIdOffset);
    m.works = works;
    m.workCountText = std::to_string(works);
    m.charset = PageCharset::Gbk;
    m.nickname = std::move(nickname);
    m.nicknameHtml = escapeHtml(m.nickname, HtmlQuotes::Escaped);
    m.displayName = m.nickname;
    m.follows = static_cast<int>(number % 97);
    m.fans = static_cast<int>(number % 997);
    m.purpose = std::move(purpose);
    return m;
}

std::optional<Member> faultMember(std::int64_t number) {
    const std::int64_t code = number - kFaultBase;
    const std::int64_t mode = code / 10;
    const std::int64_t target = code % 10;
    if (code < 0 || mode < 1 || mode > kFaultModeCount || target < 1 || target > kFaultTargetCount)
        return std::nullopt;
    Member m = generatedMember(number, 3, "故障测试", "fault member");
    m.fault = static_cast<FaultMode>(mode);
    m.faultTarget = static_cast<FaultTarget>(target);
    return m;
}

// A reversible scramble of work ids into song page codes: multiplication by an
// odd number modulo 2^48, written as nine base-62 digits.
constexpr std::uint64_t kCodeMask = (1ull << 48) - 1;
constexpr std::uint64_t kCodeFactor = 0x9E3779B97F4Bull;  // odd, and large enough to scatter neighbours
constexpr std::uint64_t inverseModulo48(std::uint64_t a) {
    std::uint64_t x = a;  // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i) x = (x * (2 - a * x)) & kCodeMask;
    return x;
}
constexpr std::uint64_t kCodeInverse = inverseModulo48(kCodeFactor);
static_assert(((kCodeFactor * kCodeInverse) & kCodeMask) == 1);
constexpr std::string_view kDigits62 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kCodeLength = 9;  // 62^9 > 2^48

std::string encodeWorkId(std::int64_t workId) {
    std::uint64_t v = (static_cast<std::uint64_t>(workId) * kCodeFactor) & kCodeMask;
    std::string code(kCodeLength, '0');
    for (int i = kCodeLength - 1; i >= 0; --i) {
        code[static_cast<std::size_t>(i)] = kDigits62[v % 62];
        v /= 62;
    }
    return code;
}

std::optional<std::int64_t> decodeWorkId(std::string_view code) {
    if (code.size() != kCodeLength) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : code) {
        const auto digit = kDigits62.find(c);
        if (digit == std::string_view::npos) return std::nullopt;
        v = v * 62 + digit;
    }
    if (v > kCodeMask) return std::nullopt;
    return static_cast<std::int64_t>((v * kCodeInverse) & kCodeMask);
}

// The escaping a PHP service applies: non-ASCII as \uXXXX (UTF-16 units),
// and the slash and backslash escaped.
std::string escapeForList(std::string_view utf8) {
    std::string out;
    auto unit = [&out](std::uint32_t u) {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(u >> shift) & 0xF]);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == '/' || c == '\\' || c == '"') out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        std::uint32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// The names of members::kRepeatedNames: the same name twice, two names that
// differ only in a character no file name holds (so their file names are
// the same), and 100 characters of three bytes each.
std::string repeatedName(int index) {
    if (index == 3) return "同名歌?";
    if (index == 4) {
        std::string longName;
        for (int i = 0; i < 100; ++i) longName += "长";
        return longName;
    }
    return index == 2 ? "同名歌*" : "同名歌";
}

std::string workName(const Member& member, int index) {
    if (member.number == members::kSpecial) return std::string(kSpecialWorks[static_cast<std::size_t>(index)].name);
    if (member.number == members::kRepeatedNames) return repeatedName(index);
    if (member.number == members::kBigMedia) return "现场录音（完整版）";
    const auto seed = static_cast<std::size_t>(*parseNumber(member.number) % 7);
    const auto pick = (static_cast<std::size_t>(index) + seed) % kNamePool.size();
    std::string name(kNamePool[pick]);
    const auto round = static_cast<std::size_t>(index) / kNamePool.size();
    if (round > 0) name += "（" + std::to_string(round + 1) + "）";
    return name;
}

// Counts that look like a community's: many listens, fewer gifts and comments.
int spread(std::int64_t workId, int salt, int range) {
    auto v = static_cast<std::uint64_t>(workId) * 2654435761u + static_cast<std::uint64_t>(salt) * 40503u;
    v ^= v >> 13;
    return static_cast<int>(v % static_cast<std::uint64_t>(range));
}

std::string_view hostNameOf(std::string_view host) {
    if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

std::uint64_t minimumMediaSize(const Member& owner) {
    return owner.number == members::kBigMedia    ? kBigMediaSize
           : owner.number == members::kHugeMedia ? kHugeMediaSize
                                                  : 0;
}

// When the work's file was written: a moment in 2024 scattered by the work
// id, early enough that thousands of later versions still fall in that year.
constexpr std::int64_t kStartOf2024 = 1704067200;
constexpr std::int64_t kRevisionInterval = 600;  // between one version of a changing file and the next
std::int64_t uploadTime(const Work& work) {
    auto v = static_cast<std::uint64_t>(work.workId) * 0x9E3779B97F4A7C15ull;
    v ^= v >> 29;
    return kStartOf2024 + static_cast<std::int64_t>(v % (300ull * 86400));
}

// nginx's validators for a static file: ETag "<mtime hex>-<size hex>".
Mp3Version versionOf(Mp3Recording recording, std::int64_t modified) {
    char etag[48];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(modified),
                  static_cast<unsigned long long>(recording.size()));
    return Mp3Version{std::move(recording), modified, etag, httpDate(modified)};
}

}  // namespace

std::string_view faultModeName(FaultMode mode) {
    switch (mode) {
    case FaultMode::None: return "none";
    case FaultMode::Reset: return "reset";
    case FaultMode::Stall: return "stall";
    case FaultMode::ServerError: return "500";
    case FaultMode::Garbage: return "garbage";
    case FaultMode::Binary: return "binary";
    case FaultMode::Huge: return "huge";
    case FaultMode::ZeroByte: return "nul";
    case FaultMode::UnknownCharset: return "charset";
    case FaultMode::RedirectLoop: return "redirect-loop";
    case FaultMode::RedirectStall: return "redirect-stall";
    case FaultMode::EndlessInterim: return "endless-interim";
    case FaultMode::Drip: return "drip";
    case FaultMode::ResetResumable: return "reset-resumable";
    case FaultMode::ResetNoRanges: return "reset-no-ranges";
    case FaultMode::ResetBadRange: return "reset-bad-range";
    case FaultMode::HugeDeclared: return "huge-declared";
    case FaultMode::Slow: return "slow";
    case FaultMode::NotFound: return "404";
    case FaultMode::Changing: return "changing";
    case FaultMode::WeakEtag: return "weak-etag";
    case FaultMode::SameSecond: return "same-second";
    case FaultMode::NoValidators: return "no-validators";
    case FaultMode::Html200: return "html-200";
    case FaultMode::OtherVersion206: return "other-version-206";
    case FaultMode::UndeclaredHuge: return "undeclared-huge";
    case FaultMode::TooManyRequests: return "429";
    case FaultMode::BadGateway: return "502";
    case FaultMode::Unavailable: return "503";
    case FaultMode::GatewayTimeout: return "504";
    case FaultMode::BusyOnce: return "busy-once";
    case FaultMode::ProxyAuthRequired: return "407";
    }
    return "none";
}

std::optional<FaultMode> faultModeFromName(std::string_view name) {
    for (int m = 0; m <= kFaultModeCount; ++m)
        if (faultModeName(static_cast<FaultMode>(m)) == name) return static_cast<FaultMode>(m);
    return std::nullopt;
}

std::vector<Member> tableMembers() {
    std::vector<Member> out;
    for (const MemberRow& row : kTable) out.push_back(fromRow(row));
    return out;
}

std::optional<Member> findMember(std::string_view number) {
    for (const MemberRow& row : kTable)
        if (row.number == number) return fromRow(row);
    const auto value = parseNumber(number);
    if (!value) return std::nullopt;
    if (auto m = faultMember(*value)) return m;
    const std::int64_t synthetic = *value - kSyntheticBase;
    if (synthetic >= 0 && synthetic <= kMaxSyntheticWorks)
        return generatedMember(*value, static_cast<int>(synthetic), "合成歌手", "synthetic member");
    return std::nullopt;
}

std::optional<Member> findMemberByUserId(std::string_view userId) {
    const auto value = parseNumber(userId);
    if (!value || *value < kUserIdOffset) return std::nullopt;
    return findMember(std::to_string(*value - kUserIdOffset));
}

std::string faultMemberNumber(FaultMode mode, FaultTarget target) {
    return std::to_string(kFaultBase + 10 * static_cast<int>(mode) + static_cast<int>(target));
}

std::string syntheticMemberNumber(int works) { return std::to_string(kSyntheticBase + works); }

Work workAt(const Member& member, int index) {
    Work w;
    w.index = index;
    w.workId = *parseNumber(member.userId) * kWorksPerUser + index + 1;
    w.enWorkId = encodeWorkId(w.workId);
    w.name = workName(member, index);
    w.escapedName = escapeForList(w.name);
    w.title = escapeHtml(w.name, HtmlQuotes::Kept) + " - " + member.nicknameHtml;
    if (member.number == members::kSpecial) w.audio = kSpecialWorks[static_cast<std::size_t>(index)].audio;
    if (member.number == members::kCredentialsAudio) w.audio = AudioKind::WithCredentials;
    if (index == 1) {
        if (member.number == members::kEmptyName) w.quirk = ListQuirk::EmptyName;
        if (member.number == members::kNoListenCount) w.quirk = ListQuirk::NoListenCount;
        if (member.number == members::kNoPageCode) w.quirk = ListQuirk::NoPageCode;
    }
    if (w.quirk == ListQuirk::EmptyName) w.name = w.escapedName = "";
    w.listens = spread(w.workId, 1, 50000);
    w.flowers = spread(w.workId, 2, 300);
    w.forwards = spread(w.workId, 3, 40);
    w.comments = spread(w.workId, 4, 120);
    return w;
}

std::vector<Work> worksOf(const Member& member) {
    std::vector<Work> out;
    out.reserve(static_cast<std::size_t>(member.works));
    for (int i = 0; i < member.works; ++i) out.push_back(workAt(member, i));
    return out;
}

std::optional<OwnedWork> findWorkById(std::int64_t workId) {
    if (workId <= 0) return std::nullopt;
    auto member = findMemberByUserId(std::to_string(workId / kWorksPerUser));
    const auto index = static_cast<int>(workId % kWorksPerUser) - 1;
    if (!member || index < 0 || index >= member->works) return std::nullopt;
    Work work = workAt(*member, index);
    return OwnedWork{std::move(*member), std::move(work)};
}

std::optional<OwnedWork> findWork(std::string_view enWorkId) {
    const auto id = decodeWorkId(enWorkId);
    if (!id) return std::nullopt;
    return findWorkById(*id);
}

std::string pageAudioAddress(const Work& work, std::string_view host) {
    const std::string id = std::to_string(work.workId);
    switch (work.audio) {
    case AudioKind::MediaHost: return "http://" + std::string(host) + "/userdata/userwork/" + id + ".mp3";
    case AudioKind::OtherHostWithId: {
        // Same port, other name: both reach this loopback server.
        const std::string_view name = hostNameOf(host);
        const std::string other = name == "localhost" ? "127.0.0.1" : "localhost";
        return "http://" + other + std::string(host.substr(name.size())) + otherHostAudioPath(work);
    }
    case AudioKind::WithoutId: return "http://" + std::string(host) + "/userdata/userwork/preview/listen.mp3";
    case AudioKind::WithCredentials: return "http://listener:secret@" + std::string(host) + "/userdata/userwork/" + id + ".mp3";
    case AudioKind::None: return {};
    }
    return {};
}

std::string otherHostAudioPath(const Work& work) { return "/cdn/listen/" + std::to_string(work.workId) + "_128k.mp3"; }

Mp3Recording mp3Recording(const Member& owner, const Work& work) {
    return toneRecording(static_cast<std::uint64_t>(work.workId), "Vokari work " + std::to_string(work.workId),
                         minimumMediaSize(owner));
}

std::string mp3Bytes(const Member& owner, const Work& work) { return mp3Recording(owner, work).all(); }

Mp3Version mp3Version(const Member& owner, const Work& work) {
    return versionOf(mp3Recording(owner, work), uploadTime(work));
}

Mp3Version changingVersion(const Member& owner, const Work& work, int k) {
    // A seed no plain work uses. The tone's pitch steps with the seed modulo
    // 660 (see media.cpp), and this seed is the work id plus k in that sense,
    // so version k sounds unlike the plain file and unlike the 659 versions
    // around it: the audio after the tag differs too, and a file spliced
    // from two versions equals neither.
    const auto id = static_cast<std::uint64_t>(work.workId);
    const std::uint64_t seed = id * 661 + static_cast<std::uint64_t>(k);
    // Four digits keep the title, and so the file, the same length from one
    // version to the next: only the validators can give the change away.
    char take[24];
    std::snprintf(take, sizeof take, " take %04d", k);
    Mp3Recording recording =
        toneRecording(seed, "Vokari work " + std::to_string(work.workId) + take, minimumMediaSize(owner));
    return versionOf(std::move(recording), uploadTime(work) + kRevisionInterval * k);
}

std::string httpDate(std::int64_t secondsSinceEpoch) {
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Names written out here: strftime would follow the process's locale.
    const auto t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[static_cast<std::size_t>(utc.tm_wday)],
                  utc.tm_mday, kMonths[static_cast<std::size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

std::string picturePath(const Member& member) { return "/userdata/avatar/" + member.userId + "_big.png"; }
std::string pictureBytes(const Member& member) {
    switch (member.picture) {
    case PictureKind::Jpeg: return jpegPicture();
    case PictureKind::NotAnImage:
        return "<html><head><title>404</title></head><body>图片不存在</body></html>";
    case PictureKind::Png: break;
    }
    return pictureFor(static_cast<std::uint64_t>(*parseNumber(member.number)), 96, 96);
}

std::string pictureContentType(const Member& member) {
    // A picture that is no image is still labelled as the address promises.
    return member.picture == PictureKind::Jpeg ? "image/jpeg" : "image/png";
}

}  // namespace vokari::sim
