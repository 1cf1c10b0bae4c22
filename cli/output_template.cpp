#include "cli/output_template.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "service/safe_file_name.h"

namespace vokari::cli {

namespace {

// The longest name most Linux file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
// What safeSongFileName puts after the safe name.
constexpr std::string_view kSafeNameEnding = ".mp3";
// A field whose value leaves nothing once made safe.
constexpr std::string_view kEmptyValueMark = "_";

constexpr std::array<std::string_view, 6> kFields{"name", "member", "artist", "index", "count", "id"};

bool isField(std::string_view name) { return std::find(kFields.begin(), kFields.end(), name) != kFields.end(); }

// Cut back to `room` bytes, between characters. A cut may leave a trailing
// dot or space, which Windows would drop from the name, so they go too.
std::string cutToFit(std::string text, std::size_t room) {
    if (text.size() <= room) return text;
    std::size_t end = room;
    while (end > 0 && U8_IS_TRAIL(text[end])) --end;
    text.resize(end);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text.empty() ? std::string(kEmptyValueMark) : text;
}

std::string safeNameStem(std::string_view value) {
    std::string safe = safeSongFileName(value);
    safe.resize(safe.size() - kSafeNameEnding.size());
    return safe;
}

// Only dots and spaces: safeSongFileName would drop every one of them.
bool leavesNothing(std::string_view value) { return value.find_first_not_of(". ") == std::string_view::npos; }

std::string safeValue(std::string_view value) {
    return leavesNothing(value) ? std::string(kEmptyValueMark) : safeNameStem(value);
}

std::string zeroPadded(std::size_t number, std::size_t width) {
    std::string digits = std::to_string(number);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string fieldValue(std::string_view field, const SongFields& song) {
    // A nameless song keeps the name it has always been saved under.
    if (field == "name") return safeNameStem(song.name);
    if (field == "member") return safeValue(song.member);
    if (field == "artist") return safeValue(song.artist);
    if (field == "index") return zeroPadded(song.index, std::to_string(song.count).size());
    if (field == "count") return std::to_string(song.count);
    return safeValue(song.id);
}

std::vector<std::string_view> splitAtSlashes(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t slash = text.find('/', from);
        parts.push_back(text.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
        if (slash == std::string_view::npos) return parts;
        from = slash + 1;
    }
}

// One folder or file name of the template as literal text and fields.
template <typename Piece>
bool readPieces(std::string_view part, std::vector<Piece>& pieces, std::string& why) {
    for (std::size_t at = 0; at < part.size();) {
        const std::size_t open = part.find('{', at);
        const std::size_t close = part.find('}', at);
        if (close < open) {
            why = "a '}' without its '{'";
            return false;
        }
        if (open > at) pieces.push_back({false, std::string(part.substr(at, open - at))});
        if (open == std::string_view::npos) break;
        const std::size_t end = part.find_first_of("{}", open + 1);
        if (end == std::string_view::npos || part[end] == '{') {
            why = "a '{' without its '}'";
            return false;
        }
        const std::string_view field = part.substr(open + 1, end - open - 1);
        if (!isField(field)) {
            why = "no field {" + std::string(field) + "}; the fields are {name} {member} {artist} {index} {count} {id}";
            return false;
        }
        pieces.push_back({true, std::string(field)});
        at = end + 1;
    }
    return true;
}

// What a case-insensitive folder (FAT, exFAT, NTFS, macOS by default) sees
// of a path: upper case then folded, as BatchFileNames compares names.
std::string folded(const std::string& path) {
    std::string key;
    icu::UnicodeString::fromUTF8(path).toUpper(icu::Locale::getRoot()).foldCase().toUTF8String(key);
    return key;
}

}  // namespace

std::string SongPath::joined() const {
    std::string path;
    for (const std::string& folder : folders) path += folder + "/";
    return path + stem + extension;
}

std::optional<OutputTemplate> OutputTemplate::parse(std::string_view text, std::string& why) {
    if (text.empty()) {
        why = "the template is empty";
        return std::nullopt;
    }
    if (text.front() == '/') {
        why = "the template is an absolute path; it names a path under --dir";
        return std::nullopt;
    }
    // '/' inside braces is never a field, so splitting first loses nothing:
    // such a brace is then unbalanced in its part.
    std::vector<std::string_view> parts = splitAtSlashes(text);
    if (parts.back().empty() || parts.back() == ".") {
        why = "the template must end in a file name";
        return std::nullopt;
    }
    OutputTemplate result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part == "..") {
            why = "the template holds '..'; it may not leave --dir";
            return std::nullopt;
        }
        Part pieces;
        if (!readPieces(part, pieces, why)) return std::nullopt;
        const bool isFileName = i + 1 == parts.size();
        if (!isFileName) {
            // "a//b" and "./b" name the same folders as "a/b" and "b".
            if (!part.empty() && part != ".") result.folders_.push_back(std::move(pieces));
            continue;
        }
        // The extension is the literal ending after the last field, from its
        // last dot; a name that starts with its only dot has none.
        if (!pieces.empty() && !pieces.back().isField) {
            std::string& tail = pieces.back().text;
            const std::size_t dot = tail.rfind('.');
            if (dot != std::string::npos && !(dot == 0 && pieces.size() == 1)) {
                result.extension_ = tail.substr(dot);
                tail.resize(dot);
                if (tail.empty()) pieces.pop_back();
            }
        }
        if (result.extension_.size() >= kMaxNameBytes / 2) {
            why = "the file name's ending after its last dot is too long";
            return std::nullopt;
        }
        result.fileStem_ = std::move(pieces);
    }
    return result;
}

std::string OutputTemplate::fill(const Part& part, const SongFields& song) const {
    std::string filled;
    for (const Piece& piece : part) filled += piece.isField ? fieldValue(piece.text, song) : piece.text;
    return filled;
}

SongPath OutputTemplate::pathFor(const SongFields& song) const {
    SongPath path;
    for (const Part& folder : folders_) path.folders.push_back(cutToFit(fill(folder, song), kMaxNameBytes));
    path.stem = cutToFit(fill(fileStem_, song), kMaxNameBytes - extension_.size());
    path.extension = extension_;
    return path;
}

std::string OutputPaths::next(const SongPath& path) {
    SongPath numbered = path;
    for (int n = 2; taken_.count(folded(numbered.joined())) > 0; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        // Cut between characters only; the stem was already made safe.
        const std::size_t room = kMaxNameBytes - path.extension.size() - suffix.size();
        std::string stem = path.stem;
        if (stem.size() > room) {
            std::size_t end = room;
            while (end > 0 && U8_IS_TRAIL(stem[end])) --end;
            stem.resize(end);
        }
        numbered.stem = stem + suffix;
    }
    std::string joined = numbered.joined();
    taken_.insert(folded(joined));
    return joined;
}

}  // namespace vokari::cli
