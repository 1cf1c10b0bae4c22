// Tagged saves: the frames a player reads back with TagLib, the audio after
// the tag byte for byte what the server sent after its own tag, covers only
// from real pictures, a tag that cannot be written failing the song with
// nothing under its name; the member's display name and picture as the
// profile page gives them.
#include "service/song_tags.h"

#include "net/fetch.h"
#include "service/addresses.h"
#include "service/partial_file.h"
#include "service/profile_page.h"
#include "service/song_download.h"
#include "service/song_save.h"
#include "sim/catalogue.h"
#include "sim/media.h"
#include "tests/net/loopback_server.h"
#include "tests/support/case_table.h"
#include "tests/support/files.h"
#include "tests/support/sim_launcher.h"
#include "text/codepage.h"

#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tbytevectorstream.h>
#include <textidentificationframe.h>
#include <urllinkframe.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

namespace vokari {
namespace {

namespace fs = std::filesystem;
using testing_support::caseName;
using testing_support::fileContents;
using testing_support::fileNamesIn;
using testing_support::LoopbackServer;
using testing_support::Reply;

// ---- building served files ------------------------------------------------

std::string syncsafe(std::size_t size) {
    // Writes `size` as four bytes of seven bits each, high group first, as ID3v2 header sizes are
    // stored; for example 200 gives 0x00 0x00 0x01 0x48, since 200 is 1×128 + 72.
    std::string out;
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<char>((size >> shift) & 0x7F));
    return out;
}

// An ID3v2 tag of the given major version around `frames` (any bytes), with
// a footer when asked (version 4 only).
std::string id3v2(int major, const std::string& frames, bool footer = false) {
    // Flag byte 0x10 is the ID3v2.4 footer flag; without a footer the flags stay zero, so the
    // served tag is neither unsynchronised nor extended.
    const std::string flags(1, footer ? '\x10' : '\0');
    // Ten-byte header: "ID3", the major version, revision zero, flags, then the syncsafe size of
    // the frames alone, which excludes the header and any footer.
    std::string tag = "ID3" + std::string(1, static_cast<char>(major)) + std::string(1, '\0') + flags +
                      syncsafe(frames.size()) + frames;
    // The footer mirrors the header with "3DI" in front, so a reader scanning backwards can find
    // the tag; a reader scanning forwards must skip these ten bytes as well.
    if (footer) tag += "3DI" + std::string(1, static_cast<char>(major)) + std::string(1, '\0') + flags + syncsafe(frames.size());
    return tag;
}

// A v2.3 title frame.
std::string titleFrame(const std::string& title) {
    // The leading zero is the text-encoding byte, ISO-8859-1 here, so `title` is taken as single
    // bytes with no terminator.
    const std::string body = std::string(1, '\0') + title;
    const auto n = body.size();
    // In v2.3 the frame size is plain big-endian, not syncsafe, and counts only the body; two zero
    // flag bytes follow. For "t" the size reads 00 00 00 02.
    return "TIT2" + std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                                static_cast<char>(n)} +
           std::string(2, '\0') + body;
}

// Where the leading ID3v2 tag ends, taken from its own header rather than from TagLib. It expects
// at least ten bytes whenever the input starts with "ID3".
std::size_t id3v2Length(std::string_view file) {
    // Input without a leading tag has length zero, so `substr(id3v2Length(...))` then keeps
    // everything.
    if (!file.starts_with("ID3")) return 0;
    std::size_t size = 0;
    // Rebuilds the size from the four syncsafe bytes, dropping each top bit; 0x00 0x00 0x01 0x48
    // gives 200.
    for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(file[static_cast<std::size_t>(i)]) & 0x7F);
    const bool footer = (static_cast<unsigned char>(file[5]) & 0x10) != 0;
    // Header plus frames plus an optional footer: 200 bytes of frames with a footer come to 220.
    return 10 + size + (footer ? 10 : 0);
}

// Real MP3 frames: a simulator work's recording without its tag.
std::string audioFrames() {
    // Each call rebuilds the bytes from the simulator catalogue, so every case gets the same audio
    // without a server running.
    const sim::Member owner = *sim::findMember(sim::members::kOneWork);
    const std::string mp3 = sim::mp3Bytes(owner, sim::worksOf(owner)[0]);
    // Only what follows the recording's own tag is kept, so cases can put any tag, or none, in
    // front of real MPEG frames.
    return mp3.substr(id3v2Length(mp3));
}

// A real PNG and a real JPEG for the cover checks, and an HTML page that must never be taken for a
// picture.
const std::string kPng = sim::pictureFor(7, 8, 8);
const std::string kJpeg = sim::jpegPicture();
const std::string kNotAnImage = "<html><body>no picture here</body></html>";

// ---- reading tags back ------------------------------------------------------

struct ReadTags {
    // `present` stays false when TagLib finds no ID3v2 tag, and then every other field keeps its
    // default.
    bool present = false;
    unsigned version = 0;
    std::string title, artist, track, songPage;
    // Empty when the tag has no APIC frame, which the tests tell apart from a picture with an
    // empty MIME type.
    std::optional<std::string> coverType;
    std::string cover;
    // Stays -1 without a picture; otherwise holds TagLib's picture type, such as FrontCover.
    int coverKind = -1;
};

// Text of the first frame with this id, converted to UTF-8 by passing true; an absent frame reads
// as an empty string, which is also how "left out" is checked.
std::string frameText(TagLib::ID3v2::Tag& tag, const char* id) {
    const auto& frames = tag.frameListMap()[id];
    return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit(true);
}

// The first ID3v2 tag of `bytes`, as a player using TagLib reads it.
ReadTags readTags(const std::string& bytes) {
    // TagLib reads from an in-memory copy of the bytes, so nothing is written to disk and the
    // stream lives only for this call.
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
    // Passing false skips audio properties: only the tag is wanted, and small test inputs need not
    // decode as long audio.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    ReadTags out;
    if (!file.hasID3v2Tag()) return out;
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    out.present = true;
    // The major version from the tag header, which lets the tests require that the saved file
    // carries a v2.4 tag.
    out.version = tag.header()->majorVersion();
    out.title = frameText(tag, "TIT2");
    out.artist = frameText(tag, "TPE1");
    out.track = frameText(tag, "TRCK");
    const auto& links = tag.frameListMap()["WOAS"];
    // WOAS is a URL frame, so its text comes from url() and not from toString(); only the first
    // frame of each kind is read.
    if (!links.isEmpty()) out.songPage = dynamic_cast<TagLib::ID3v2::UrlLinkFrame&>(*links.front()).url().to8Bit();
    const auto& pictures = tag.frameListMap()["APIC"];
    if (!pictures.isEmpty()) {
        auto& picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame&>(*pictures.front());
        out.coverType = picture.mimeType().to8Bit();
        out.cover = std::string(picture.picture().data(), picture.picture().size());
        // Picture type as stored in the frame, compared with FrontCover by the cover tests.
        out.coverKind = picture.type();
    }
    return out;
}

// Non-ASCII text and a slash in the artist test that neither is split or escaped; track 3 of 12
// should read back as "3/12".
SongTags sampleTags(std::shared_ptr<const Bytes> cover = nullptr) {
    return SongTags{.title = "晚风里的灯",
                    .artist = "AC/DC 翻唱",
                    .track = 3,
                    .trackCount = 12,
                    .songPage = "http://127.0.0.1:47080/s/abcdefghi",
                    .cover = std::move(cover)};
}

class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp creates a fresh, uniquely named directory, so parallel runs and earlier
        // leftovers do not collide, and `fileNamesIn` sees only what this test made.
        char pattern[] = "/tmp/vokari-song-tags-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    // Removes the directory and everything in it, including anything a failed save left behind.
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const char* name) const { return (folder_ / name).string(); }
    fs::path folder_;
};

// A server that answers every request with `body` as an MP3.
class Mp3Server {
public:
    // Every reply labels the body audio/mpeg whatever its bytes are, so checks on content rather
    // than on the header are what refuse an HTML body.
    explicit Mp3Server(std::string body)
        : body_(std::move(body)),
          server_([this](const std::string&) { return Reply::response("HTTP/1.1 200 OK", "Content-Type: audio/mpeg\r\n", body_); }) {}
    Text address() const { return Text(server_.url("/song.mp3")); }

private:
    std::string body_;
    LoopbackServer server_;
};

// Saves straight from an MP3 address with no song page, so the service hosts can stay empty and no
// page request is made.
SongSaveResult save(const Text& mp3Address, const std::string& path, std::optional<SongTags> tags, bool replace = false) {
    SongSaveOptions options;
    options.tags = std::move(tags);
    options.replaceExisting = replace;
    // Any tags in `tags` are written in front of the audio; with nullopt the file should be byte
    // for byte what was served.
    return saveSong(SongToSave{.songPage = {}, .mp3Address = mp3Address, .path = path}, ServiceHosts{}, options);
}

// ---- the served file and the saved one --------------------------------------

struct ServedCase {
    VOKARI_PRINT_CASE_BY_NAME(ServedCase)
    const char* name;
    // The tag the server sends first, possibly empty; the saved file should carry the new tag in
    // its place.
    std::string before;  // the server's own tag, replaced
    std::string after;   // everything after it, kept byte for byte
};

class TaggedSave : public TempFolder, public testing::WithParamInterface<ServedCase> {};

// Each case is saved twice into one folder, once tagged and once plain, and afterwards the folder
// should hold exactly those two names and nothing partial.
TEST_P(TaggedSave, PutsItsTagBeforeExactlyTheAudioAfterTheServersTag) {
    const ServedCase& c = GetParam();
    const Mp3Server server(c.before + c.after);

    const SongSaveResult tagged = save(server.address(), path("tagged.mp3"), sampleTags());
    ASSERT_EQ(tagged.outcome, SongSaveOutcome::Saved) << tagged.reason;
    const std::string saved = fileContents(path("tagged.mp3"));
    EXPECT_EQ(tagged.bytes, saved.size());
    const ReadTags tags = readTags(saved);
    ASSERT_TRUE(tags.present);
    EXPECT_EQ(tags.version, 4u);
    EXPECT_EQ(tags.title, "晚风里的灯");
    EXPECT_EQ(tags.artist, "AC/DC 翻唱");
    EXPECT_EQ(tags.track, "3/12");
    EXPECT_EQ(tags.songPage, "http://127.0.0.1:47080/s/abcdefghi");
    // No cover was given, so the tag should have no APIC frame at all, not an empty one.
    EXPECT_FALSE(tags.coverType.has_value());
    // Compared whole, not by EXPECT_EQ's diff of kilobytes.
    // Where the tag ends by its own header: TagLib reads a second tag right
    // after the first as part of it.
    EXPECT_TRUE(saved.substr(id3v2Length(saved)) == c.after) << saved.size() << " bytes against " << c.after.size();

    // Without tags the file is what the server sent, its own tag and all.
    const SongSaveResult plain = save(server.address(), path("plain.mp3"), std::nullopt);
    // The plain save must not touch the server's tag: the whole served body comes back unchanged.
    ASSERT_EQ(plain.outcome, SongSaveOutcome::Saved) << plain.reason;
    EXPECT_TRUE(fileContents(path("plain.mp3")) == c.before + c.after);
    EXPECT_EQ(fileNamesIn(folder_), (std::vector<std::string>{"plain.mp3", "tagged.mp3"}));
}

// A 128-byte ID3v1 block, "TAG" and its fields padded with spaces, placed after the audio, where
// ID3v1 normally sits.
const std::string kId3v1 = "TAG" + std::string("Old title") + std::string(122, ' ');
// A 32-byte APE footer block: the signature followed by zero bytes.
const std::string kApeFooter = "APETAGEX" + std::string(24, '\0');

INSTANTIATE_TEST_SUITE_P(
    ServedFiles, TaggedSave,
    testing::Values(ServedCase{"NoTagOfItsOwn", "", audioFrames()},
                    ServedCase{"Id3v23", id3v2(3, titleFrame("Vokari work 1")), audioFrames()},
                    ServedCase{"Id3v24WithFooter", id3v2(4, titleFrame("Vokari work 1"), true), audioFrames()},
                    // Larger than the new tag and its padding: the audio moves up.
                    ServedCase{"LargeTagWithPadding", id3v2(3, titleFrame("x") + std::string(40000, '\0')), audioFrames()},
                    // TagLib's own save would strip or rewrite these: here they are audio.
                    ServedCase{"Id3v1AndApeAtTheEnd", id3v2(3, titleFrame("t")), audioFrames() + kApeFooter + kId3v1},
                    ServedCase{"ASecondTagAfterTheFirst", id3v2(3, titleFrame("first")),
                               id3v2(3, titleFrame("second")) + audioFrames()}),
    caseName);

// ---- what goes into the tag ---------------------------------------------------

struct CoverCase {
    VOKARI_PRINT_CASE_BY_NAME(CoverCase)
    const char* name;
    std::optional<std::string> picture;
    const char* coverType;  // null: no cover
};

class Cover : public testing::TestWithParam<CoverCase> {};

TEST_P(Cover, IsThePictureWhenItIsAPngOrJpegAndNothingOtherwise) {
    const CoverCase& c = GetParam();
    // A cover is passed as shared bytes only when the case has a picture; "None" leaves the
    // pointer null.
    SongTags tags = sampleTags(c.picture ? std::make_shared<const Bytes>(*c.picture) : nullptr);
    // renderedTag gives the tag bytes alone, so appending real audio frames makes a file TagLib
    // reads like a saved song.
    const ReadTags read = readTags(renderedTag(tags) + audioFrames());
    ASSERT_TRUE(read.present);
    // The other frames are there either way.
    EXPECT_EQ(read.title, "晚风里的灯");
    EXPECT_EQ(read.track, "3/12");
    if (c.coverType) {
        EXPECT_EQ(read.coverType, c.coverType);
        EXPECT_TRUE(read.cover == *c.picture);
        // A picture that is kept is stored as the front cover.
        EXPECT_EQ(read.coverKind, TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    } else {
        EXPECT_FALSE(read.coverType.has_value());
    }
    // pictureMimeType decides from the bytes alone; anything other than a complete PNG or JPEG
    // signature gives an empty type, and an absent picture is checked as empty bytes.
    EXPECT_EQ(pictureMimeType(c.picture.value_or("")), c.coverType ? c.coverType : "");
}

INSTANTIATE_TEST_SUITE_P(Pictures, Cover,
                         testing::Values(CoverCase{"Png", kPng, "image/png"}, CoverCase{"Jpeg", kJpeg, "image/jpeg"},
                                         CoverCase{"HtmlPage", kNotAnImage, nullptr},
                                         CoverCase{"PngSignatureCutShort", kPng.substr(0, 5), nullptr},
                                         CoverCase{"Empty", std::string(), nullptr},
                                         CoverCase{"None", std::nullopt, nullptr}),
                         caseName);

struct TextCase {
    VOKARI_PRINT_CASE_BY_NAME(TextCase)
    const char* name;
    std::string given;
    std::string read;  // what a player reads back
};

class FrameText : public testing::TestWithParam<TextCase> {};

// A zero would split a v2.4 frame into two values, an escape would reach the
// terminal of whoever lists the tags; a slash is only a character here.
TEST_P(FrameText, KeepsEveryCharacterButControlOnes) {
    // The same text goes into title and artist, so both frames pass through the same cleaning.
    const TextCase& c = GetParam();
    SongTags tags = sampleTags();
    tags.title = c.given;
    tags.artist = c.given;
    // Expected readings: a zero byte and control characters disappear, line breaks and tabs become
    // single spaces, and each invalid UTF-8 byte reads back as a replacement character.
    const ReadTags read = readTags(renderedTag(tags) + audioFrames());
    EXPECT_EQ(read.title, c.read);
    EXPECT_EQ(read.artist, c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FrameText,
    testing::Values(TextCase{"Chinese", "你好，世界", "你好，世界"},
                    TextCase{"Slashes", "AC/DC\\Live/", "AC/DC\\Live/"},
                    TextCase{"ZeroByte", std::string("two\0values", 10), "twovalues"},
                    TextCase{"TerminalEscape", "red\x1b[31m\x07" "bell\x7f", "red[31mbell"},
                    TextCase{"C1Control", "a\xc2\x9b" "31mb", "a31mb"},
                    TextCase{"LineBreaksAndTabs", "one\ntwo\tthree", "one two three"},
                    TextCase{"InvalidUtf8", "ok\xff\xfe!", "ok\xef\xbf\xbd\xef\xbf\xbd!"},
                    TextCase{"OutsideTheBmp", "\xf0\x9f\x8e\xb5 music", "\xf0\x9f\x8e\xb5 music"}),
    caseName);

TEST(SongTagFrames, TrackAndSongPageAreLeftOutOrWrittenAsAPlayerReadsThem) {
    SongTags tags = sampleTags();
    // A zero track count leaves out the "/count" part, so only "3" is written.
    tags.trackCount = 0;
    tags.songPage = "http://host/s/名 字";
    // Non-ASCII letters and the space in the song page address are percent-encoded as UTF-8, since
    // a URL frame carries plain Latin-1 text.
    ReadTags read = readTags(renderedTag(tags) + audioFrames());
    EXPECT_EQ(read.track, "3");
    EXPECT_EQ(read.songPage, "http://host/s/%E5%90%8D%20%E5%AD%97");

    // Default SongTags: an empty title, no track and no song page should each read back as empty.
    tags = SongTags{};
    read = readTags(renderedTag(tags) + audioFrames());
    EXPECT_EQ(read.title, "");
    EXPECT_EQ(read.track, "");
    EXPECT_EQ(read.songPage, "");
}

// ---- a tag that cannot be written -----------------------------------------------

struct BrokenCase {
    VOKARI_PRINT_CASE_BY_NAME(BrokenCase)
    const char* name;
    std::string served;
};

class UnwritableTag : public TempFolder, public testing::WithParamInterface<BrokenCase> {};

// Where the server's own tag ends cannot be told, so no tag can be put in
// front of the audio: the song fails, and what stood under its name stays.
TEST_P(UnwritableTag, FailsTheSongAndLeavesTheNameAsItWas) {
    const BrokenCase& c = GetParam();
    // The served file has a tag whose end cannot be found, so the tagged save cannot put its own
    // tag in front of the audio.
    const Mp3Server server(c.served);
    {
        // The older file is written and closed inside this block, before the save, which is asked
        // to replace it.
        std::ofstream(path("song.mp3"), std::ios::binary) << "an older file";
    }
    const SongSaveResult tagged = save(server.address(), path("song.mp3"), sampleTags(), /*replace=*/true);
    EXPECT_EQ(tagged.outcome, SongSaveOutcome::Failed);
    EXPECT_NE(tagged.reason.find("tags not written"), std::string::npos) << tagged.reason;
    // The failed tagged save must leave the older file untouched and add no file beside it.
    EXPECT_EQ(fileContents(path("song.mp3")), "an older file");
    EXPECT_EQ(fileNamesIn(folder_), std::vector<std::string>{"song.mp3"});

    // The same file saved without tags is no failure: the tag step was.
    const SongSaveResult plain = save(server.address(), path("song.mp3"), std::nullopt, /*replace=*/true);
    EXPECT_EQ(plain.outcome, SongSaveOutcome::Saved) << plain.reason;
    EXPECT_TRUE(fileContents(path("song.mp3")) == c.served);
}

// A v2.3 header with zero flags that claims `size` bytes of frames, none of which follow.
std::string tagHeaderClaiming(std::size_t size) { return "ID3\x03" + std::string(2, '\0') + syncsafe(size); }

INSTANTIATE_TEST_SUITE_P(
    ServedFiles, UnwritableTag,
    testing::Values(BrokenCase{"OwnTagRunsPastTheEnd", tagHeaderClaiming(1 << 20) + audioFrames()},
                    BrokenCase{"SizeBytesNotSyncsafe", "ID3\x03" + std::string("\0\0\0\0\x80\x10", 6) + audioFrames()},
                    BrokenCase{"UnknownVersion", "ID3\xff" + std::string(2, '\0') + syncsafe(10) + std::string(10, 'x') + audioFrames()},
                    BrokenCase{"HeaderCutShort", std::string("ID3\x03\x00", 5)}),
    caseName);

// The step before placing can refuse, or make another file: either way only
// its outcome can take the name.
TEST_F(TempFolder, TheFileMadeBeforePlacingIsTheOneThatTakesTheName) {
    const Mp3Server server(audioFrames());
    DownloadOptions refusing;
    // A rewrite hook that refuses must end the download as WriteFailed, with its own error text as
    // the reason and no file left under the name.
    refusing.rewriteBeforePlacing = [](const std::string&, PartialFile&, std::string& error) {
        error = "the disk said no";
        return false;
    };
    const DownloadResult refused = downloadToFile(server.address(), path("song.mp3"), refusing);
    EXPECT_EQ(refused.failure, DownloadFailure::WriteFailed);
    EXPECT_EQ(describe(refused), "the disk said no");
    EXPECT_TRUE(fileNamesIn(folder_).empty());

    std::string seen;
    DownloadOptions rewriting;
    // The hook is given the path of the finished download and the file that will be placed;
    // whatever it appends is what takes the name.
    rewriting.rewriteBeforePlacing = [&seen](const std::string& downloaded, PartialFile& placed, std::string&) {
        seen = fileContents(downloaded);
        return placed.append("rewritten");
    };
    const DownloadResult rewritten = downloadToFile(server.address(), path("song.mp3"), rewriting);
    ASSERT_TRUE(rewritten.ok()) << describe(rewritten);
    EXPECT_TRUE(seen == audioFrames());
    // The result counts the bytes of the placed file, nine for "rewritten", not the size of the
    // download.
    EXPECT_EQ(rewritten.bytes, 9u);
    EXPECT_EQ(fileContents(path("song.mp3")), "rewritten");
    EXPECT_EQ(fileNamesIn(folder_), std::vector<std::string>{"song.mp3"});
}

// ---- the member's picture -------------------------------------------------------

struct PictureCase {
    VOKARI_PRINT_CASE_BY_NAME(PictureCase)
    const char* name;
    // The reply for request n is replies[n], and the last reply answers every later request.
    std::vector<Reply> replies;  // one a request, the last one repeated
    int retries;
    std::optional<std::string> picture;  // what memberPicture gives
    std::size_t asks;                    // requests the server saw
};

Reply pictureReply(const std::string& type, const std::string& body, const char* status = "HTTP/1.1 200 OK") {
    return Reply::response(status, "Content-Type: " + type + "\r\n", body);
}

class MemberPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(MemberPicture, IsAPngOrJpegThatArrivedWholeOrNothing) {
    const PictureCase& c = GetParam();
    // Atomic because the server's handler may run on another thread than the one reading the
    // count.
    std::atomic<std::size_t> asked{0};
    const LoopbackServer server([&](const std::string&) {
        const std::size_t n = asked++;
        return c.replies[std::min(n, c.replies.size() - 1)];
    });
    FetchSettings settings;
    settings.retry.retries = c.retries;
    // A short first pause keeps the retry cases quick while still going through the retry path.
    settings.retry.firstPause = std::chrono::milliseconds(10);
    const auto picture = memberPicture(Text(server.url("/userdata/avatar/1_big.png")), settings);
    ASSERT_EQ(picture != nullptr, c.picture.has_value());
    if (picture) {
        EXPECT_TRUE(*picture == *c.picture);
    }
    EXPECT_EQ(asked.load(), c.asks);
}

// A PNG signature followed by 16 MiB of filler, used to check that an oversized reply is refused.
const std::string kTooLarge = kPng + std::string((std::size_t{16} << 20), 'x');

INSTANTIATE_TEST_SUITE_P(
    Answers, MemberPicture,
    testing::Values(PictureCase{"Png", {pictureReply("image/png", kPng)}, 0, kPng, 1},
                    PictureCase{"Jpeg", {pictureReply("image/jpeg", kJpeg)}, 0, kJpeg, 1},
                    PictureCase{"PageLabelledPng", {pictureReply("image/png", kNotAnImage)}, 0, std::nullopt, 1},
                    // Neither of these is asked for again, however many tries are left.
                    PictureCase{"PngWith404", {pictureReply("image/png", kPng, "HTTP/1.1 404 Not Found")}, 3, std::nullopt, 1},
                    PictureCase{"LargerThanAPicture", {pictureReply("image/png", kTooLarge)}, 3, std::nullopt, 1},
                    PictureCase{"BusyThenPng",
                                {pictureReply("text/html", "busy", "HTTP/1.1 503 Service Unavailable"),
                                 pictureReply("image/png", kPng)},
                                1, kPng, 2},
                    PictureCase{"BusyWithoutRetries",
                                {pictureReply("text/html", "busy", "HTTP/1.1 503 Service Unavailable"),
                                 pictureReply("image/png", kPng)},
                                0, std::nullopt, 1}),
    caseName);

TEST(MemberPictureThroughAProxy, AsksTheProxyForTheWholeAddress) {
    const LoopbackServer proxy([](const std::string&) { return pictureReply("image/jpeg", kJpeg); });
    // Nothing listens at the picture's own address: only the proxy can answer.
    const std::string address = "http://127.0.0.1:" + std::to_string(testing_support::unusedPort()) + "/a_big.png";
    const auto picture = memberPicture(Text(address), FetchSettings{.proxy = Text(proxy.hostPort())});
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(*picture == kJpeg);
    ASSERT_EQ(proxy.requests().size(), 1u);
    // Through a proxy the request line should carry the absolute address, not just its path.
    EXPECT_TRUE(proxy.requests()[0].starts_with("GET " + address + " HTTP/1.1\r\n")) << proxy.requests()[0];
}

// ---- the member's display name --------------------------------------------------

struct NameCase {
    VOKARI_PRINT_CASE_BY_NAME(NameCase)
    const char* name;
    std::string element;  // UTF-8; what stands in the page, or the whole page part when no element
    std::string shown;    // UTF-8
};

class DisplayName : public testing::TestWithParam<NameCase> {};

TEST_P(DisplayName, IsTheUsernameElementAsABrowserShowsIt) {
    const NameCase& c = GetParam();
    // A profile fragment where the element under test stands between the avatar image and the
    // member-number paragraph; it is converted with utf8ToText before readProfile sees it.
    const std::string page = "<div class=\"userPage-relative inline-block\">\r\n\t\t<img src=\"http://h/a.png\" alt=\"x\" />"
                             "\r\n\t\t" + c.element + "\r\n\t\t<p class=\"userno\">Vokari号：1</p></div>";
    const Profile profile = readProfile(utf8ToText(page));
    EXPECT_EQ(textToUtf8(profile.displayName), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DisplayName,
    testing::Values(
        NameCase{"Plain", "<p class=\"username\">四十不惑</p>", "四十不惑"},
        NameCase{"Slashes", "<p class=\"username\">AC/DC 翻唱/合集</p>", "AC/DC 翻唱/合集"},
        NameCase{"NamedEntities", "<p class=\"username\">&lt;b&gt; &amp; &quot;x&quot; &apos;y&apos;</p>",
                 "<b> & \"x\" 'y'"},
        NameCase{"NumericEntities", "<p class=\"username\">&#x4F60;&#22909;&#X2f;&#47;</p>", "你好//"},
        NameCase{"DecodedOnce", "<p class=\"username\">&amp;lt;</p>", "&lt;"},
        NameCase{"UnknownOrUnfinishedEntities", "<p class=\"username\">&copy; &#xZZ; & ; &#99999999999;</p>",
                 "&copy; &#xZZ; & ; &#99999999999;"},
        NameCase{"RawControlBytes", "<p class=\"username\">控制\x07字符\x1b[31m红\x7f色</p>", "控制字符[31m红色"},
        NameCase{"ControlEntities", "<p class=\"username\">a&#1;b&#x1b;c&#0;d&#127;e&#x9b;f</p>", "abcdef"},
        NameCase{"SpacesAndBreaks", "<p class=\"username\">  one \n two&#10;three&nbsp;&nbsp;four  </p>",
                 "one two three four"},
        NameCase{"Empty", "<p class=\"username\"></p>", ""},
        NameCase{"NoElement", "<p class=\"nickname\">somebody</p>", ""},
        // The element's text ends at the next markup, closed or not.
        NameCase{"Unclosed", "<p class=\"username\">somebody", "somebody"}),
    caseName);

// ---- against the simulator ---------------------------------------------------------

struct MemberCase {
    VOKARI_PRINT_CASE_BY_NAME(MemberCase)
    const char* name;
    std::string_view member;
    const char* coverType;  // null: the member's picture is no image
};

class TaggedSimulatorSong : public TempFolder, public testing::WithParamInterface<MemberCase> {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<testing_support::SimLauncher>(); }
    static void TearDownTestSuite() { sim_.reset(); }
    static inline std::unique_ptr<testing_support::SimLauncher> sim_;
};

// The whole way a tagged save takes: the profile read without a window for
// the name and the picture, the song page resolved, the MP3 tagged.
TEST_P(TaggedSimulatorSong, CarriesTheMembersNameAndPicture) {
    const MemberCase& c = GetParam();
    ASSERT_TRUE(sim_->started());
    const sim::Member member = *sim::findMember(c.member);
    // Each listed member's second work: with the track number index + 1 and, for these members,
    // three works, the tag should read "2/3".
    const sim::Work work = sim::worksOf(member)[1];
    const ServiceHosts hosts{Text(sim_->host()), Text(sim_->host()), Text(sim_->host())};

    // The profile is fetched and read with no window, and its display name and picture address
    // feed the tags below.
    const Profile profile = readProfile(fetchText(profileAddress(hosts, Text(member.number))));
    EXPECT_EQ(textToUtf8(profile.displayName), member.displayName);
    SongToSave song{.songPage = Text(sim_->url("/s/" + work.enWorkId)), .mp3Address = {}, .path = path("song.mp3")};
    SongSaveOptions options;
    options.tags = SongTags{.title = work.name,
                            .artist = textToUtf8(profile.displayName),
                            .track = work.index + 1,
                            .trackCount = member.works,
                            .songPage = song.songPage.str(),
                            .cover = memberPicture(profile.pictureAddress, {})};
    const SongSaveResult result = saveSong(song, hosts, options);
    ASSERT_EQ(result.outcome, SongSaveOutcome::Saved) << result.reason;

    const std::string saved = fileContents(path("song.mp3"));
    const ReadTags read = readTags(saved);
    EXPECT_EQ(read.title, work.name);
    EXPECT_EQ(read.artist, member.displayName);
    EXPECT_EQ(read.track, "2/3");
    EXPECT_EQ(read.songPage, song.songPage.str());
    if (c.coverType) {
        EXPECT_EQ(read.coverType, c.coverType);
        EXPECT_TRUE(read.cover == sim::pictureBytes(member));
    } else {
        EXPECT_FALSE(read.coverType.has_value());
    }
    const std::string served = sim::mp3Bytes(member, work);
    // The audio after the saved tag must equal the audio after the simulator's own tag, byte for
    // byte.
    EXPECT_TRUE(saved.substr(id3v2Length(saved)) == served.substr(id3v2Length(served)));
}

INSTANTIATE_TEST_SUITE_P(Members, TaggedSimulatorSong,
                         testing::Values(MemberCase{"SlashesAndJpeg", sim::members::kSlashName, "image/jpeg"},
                                         MemberCase{"ControlBytesAndNoImage", sim::members::kControlName, nullptr},
                                         MemberCase{"EntitiesAndPng", sim::members::kEntityName, "image/png"},
                                         MemberCase{"LongNameAndJpeg", sim::members::kLongName, "image/jpeg"}),
                         caseName);

}  // namespace
}  // namespace vokari
