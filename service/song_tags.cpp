#include "service/song_tags.h"

#include <fcntl.h>
#include <unistd.h>

#include <attachedpictureframe.h>
#include <id3v2header.h>
#include <id3v2tag.h>
#include <textidentificationframe.h>
#include <urllinkframe.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "net/transfer.h"
#include "service/fetch_retry.h"
#include "service/partial_file.h"

namespace vokari {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegStart("\xFF\xD8\xFF", 3);
// A member picture is a small avatar; anything this large is no picture of
// one, and keeps the tag well inside what an ID3v2 size can count.
constexpr std::size_t kLargestPicture = std::size_t{16} << 20;
// An ID3v2 size is 28 bits, seven to a byte.
constexpr std::size_t kLargestTagBody = (std::size_t{1} << 28) - 1;
constexpr std::size_t kId3HeaderSize = 10;
constexpr std::size_t kCopyPiece = std::size_t{64} << 10;
constexpr char32_t kReplacementCharacter = 0xFFFD;

// ---- texts ----------------------------------------------------------------

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool isLineSpace(char32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The code point that begins at `at`, and how many bytes it takes; a byte
// that begins no valid UTF-8 sequence is one replacement character.
std::pair<char32_t, std::size_t> nextCodePoint(std::string_view s, std::size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80) return {lead, 1};
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > s.size()) return {kReplacementCharacter, 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[at + k]);
        if ((next & 0xC0) != 0x80) return {kReplacementCharacter, 1};
        c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kReplacementCharacter, 1};
    return {c, length};
}

// A name as a frame may hold it: valid UTF-8, line breaks and tabs as
// spaces, other control characters (a zero would end the frame's value,
// an escape would reach a terminal) left out.
TagLib::String frameText(std::string_view utf8) {
    std::string kept;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto [c, length] = nextCodePoint(utf8, at);
        if (isLineSpace(c)) {
            kept.push_back(' ');
        } else if (c == kReplacementCharacter && length == 1) {
            kept += "\xEF\xBF\xBD";
        } else if (!isControl(c)) {
            kept.append(utf8.substr(at, length));
        }
        at += length;
    }
    return TagLib::String(kept, TagLib::String::UTF8);
}

// A URL frame holds ISO-8859-1; an address with anything beyond printable
// ASCII in it is percent-encoded, as an address may be.
TagLib::String frameAddress(std::string_view address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : address) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte > 0x20 && byte < 0x7F) {
            out.push_back(ch);
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return TagLib::String(out, TagLib::String::Latin1);
}

std::string trackText(int track, int count) {
    return count > 0 ? std::to_string(track) + "/" + std::to_string(count) : std::to_string(track);
}

// ---- frames ---------------------------------------------------------------

void addText(TagLib::ID3v2::Tag& tag, const char* id, const TagLib::String& text) {
    if (text.isEmpty()) return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(text);
    tag.addFrame(frame);
}

void addSongPage(TagLib::ID3v2::Tag& tag, std::string_view address) {
    if (address.empty()) return;
    auto* frame = new TagLib::ID3v2::UrlLinkFrame("WOAS");
    frame->setUrl(frameAddress(address));
    tag.addFrame(frame);
}

void addCover(TagLib::ID3v2::Tag& tag, const std::shared_ptr<const Bytes>& cover) {
    if (!cover || cover->size() > kLargestPicture) return;
    const std::string type = pictureMimeType(*cover);
    if (type.empty()) return;
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType(type);
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(TagLib::ByteVector(cover->data(), static_cast<unsigned int>(cover->size())));
    tag.addFrame(frame);
}

// ---- the file ---------------------------------------------------------------

class ReadFile {
public:
    explicit ReadFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        return end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    // Up to `length` bytes from `offset`; nothing at the end; nothing (and
    // errno) when the read fails.
    std::optional<std::string> read(std::uint64_t offset, std::size_t length) const {
        std::string piece(length, '\0');
        for (;;) {
            const ssize_t n = ::pread(fd_, piece.data(), length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            piece.resize(static_cast<std::size_t>(n));
            return piece;
        }
    }

private:
    int fd_;
};

// Where the audio begins: after the ID3v2 tag the file begins with (its
// footer included), or at 0 when it begins with none. Nothing when a tag
// begins there whose header is broken or whose length runs past the end,
// since then no one can tell where the audio begins.
std::optional<std::uint64_t> audioStart(std::string_view head, std::uint64_t fileSize, std::string& error) {
    const TagLib::ByteVector identifier = TagLib::ID3v2::Header::fileIdentifier();
    if (head.size() < identifier.size() || head.substr(0, identifier.size()) != std::string_view(identifier.data(), identifier.size()))
        return 0;
    const auto byteAt = [&head](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    const bool sound = head.size() >= kId3HeaderSize && byteAt(3) >= 2 && byteAt(3) <= 4 && byteAt(4) != 0xFF &&
                       byteAt(6) < 0x80 && byteAt(7) < 0x80 && byteAt(8) < 0x80 && byteAt(9) < 0x80;
    if (!sound) {
        error = "tags not written: the song's own ID3 tag is broken";
        return std::nullopt;
    }
    const TagLib::ID3v2::Header header(TagLib::ByteVector(head.data(), static_cast<unsigned int>(kId3HeaderSize)));
    const std::uint64_t length = header.completeTagSize();
    if (length > fileSize) {
        error = "tags not written: the song's own ID3 tag runs past its end";
        return std::nullopt;
    }
    return length;
}

bool failWith(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// ---- the picture ------------------------------------------------------------

// Keeps the body of a successful answer, refusing one that grows beyond a
// picture's bound.
class PictureSink : public BodySink {
public:
    bool begin(const ResponseStart& start) override {
        status_ = start.status;
        body_.clear();
        tooLarge_ = start.declaredLength && *start.declaredLength > kLargestPicture;
        return status_ >= 200 && status_ <= 299 && !tooLarge_;
    }
    bool write(std::string_view piece) override {
        if (body_.size() + piece.size() > kLargestPicture) {
            tooLarge_ = true;
            return false;
        }
        body_.append(piece);
        return true;
    }
    long status() const { return status_; }
    bool tooLarge() const { return tooLarge_; }
    Bytes take() { return std::move(body_); }

private:
    long status_ = 0;
    bool tooLarge_ = false;
    Bytes body_;
};

bool isHttps(std::string_view address) {
    return address.size() >= 8 && (address.substr(0, 8) == "https://" || address.substr(0, 8) == "HTTPS://");
}

}  // namespace

std::string pictureMimeType(std::string_view bytes) {
    if (bytes.starts_with(kPngSignature)) return "image/png";
    if (bytes.starts_with(kJpegStart)) return "image/jpeg";
    return {};
}

Bytes renderedTag(const SongTags& tags) {
    TagLib::ID3v2::Tag tag;
    addText(tag, "TIT2", frameText(tags.title));
    addText(tag, "TPE1", frameText(tags.artist));
    if (tags.track > 0) addText(tag, "TRCK", TagLib::String(trackText(tags.track, tags.trackCount)));
    addSongPage(tag, tags.songPage);
    addCover(tag, tags.cover);
    const TagLib::ByteVector rendered = tag.render(TagLib::ID3v2::v4);
    return Bytes(rendered.data(), rendered.size());
}

bool writeTaggedCopy(const std::string& mp3Path, const SongTags& tags, PartialFile& out, std::string& error) {
    const ReadFile song(mp3Path);
    if (!song.isOpen()) return failWith(error, systemError("tags not written: cannot read the song"));
    const std::uint64_t size = song.size();
    const auto head = song.read(0, kId3HeaderSize);
    if (!head) return failWith(error, systemError("tags not written: cannot read the song"));
    const auto audioFrom = audioStart(*head, size, error);
    if (!audioFrom) return false;

    const Bytes tag = renderedTag(tags);
    if (tag.size() - kId3HeaderSize > kLargestTagBody) return failWith(error, "tags not written: they are too large");
    if (!out.append(tag)) return failWith(error, "tags not written: " + out.lastError());
    for (std::uint64_t at = *audioFrom; at < size;) {
        const auto piece = song.read(at, kCopyPiece);
        if (!piece) return failWith(error, systemError("tags not written: cannot read the song"));
        if (piece->empty()) return failWith(error, "tags not written: the song grew shorter while it was read");
        if (!out.append(*piece)) return failWith(error, "tags not written: " + out.lastError());
        at += piece->size();
    }
    return true;
}

std::shared_ptr<const Bytes> memberPicture(const Text& pictureAddress, const FetchSettings& settings,
                                           const std::function<bool()>& stopRequested) {
    if (pictureAddress.empty()) return nullptr;
    TransferRequest request;
    request.address = pictureAddress.str();
    request.proxy = settings.proxy.str();
    // The proxy serves plain http alone, as it does for every fetch of a page.
    if (!isHttps(request.address)) request.proxyScope = ProxyScope::HttpOnly;
    request.maxBodyBytes = kLargestPicture + 1;
    for (int retry = 1;; ++retry) {
        PictureSink sink;
        request.sink = &sink;
        const TransferResult result = performTransfer(request);
        if (result.failure == TransferFailure::None && sink.status() >= 200 && sink.status() <= 299) {
            Bytes picture = sink.take();
            if (pictureMimeType(picture).empty()) return nullptr;
            return std::make_shared<const Bytes>(std::move(picture));
        }
        const bool forTheMoment = result.failure == TransferFailure::Connect ||
                                  result.failure == TransferFailure::NoResponseHead ||
                                  (result.failure == TransferFailure::BodyRead && !sink.tooLarge() &&
                                   sink.status() >= 200 && sink.status() <= 299) ||
                                  statusWorthRetrying(static_cast<int>(sink.status() ? sink.status() : result.statusCode));
        if (!forTheMoment || retry > settings.retry.retries) return nullptr;
        const auto pause = pauseBefore(settings.retry, retry, result.headerBlock, std::chrono::system_clock::now());
        if (!pauseUnlessStopped(pause, stopRequested)) return nullptr;
    }
}

}  // namespace vokari
