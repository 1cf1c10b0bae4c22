// Where a saved song goes under the save folder: a template such as
// "{member}/{index} {name}.mp3" filled with what the list says of the song.
// Every value comes from the service or the user and is made safe like a
// file name, so no value can add a folder, climb out of one or hide a file;
// only the template's own "/" makes folders.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vokari::cli {

// What one song gives the template's fields, before it is made safe.
struct SongFields {
    std::string name;        // {name}: the song's name, UTF-8
    std::string member;      // {member}: the member's number as given
    std::string artist;      // {artist}: the member's display name, UTF-8
    std::size_t index = 0;   // {index}: 1-based position in the member's list
    std::size_t count = 0;   // {count}: songs in the member's list
    std::string id;          // {id}: the song page's code
};

// A song's place under the save folder, in parts, so that a number for a
// repeated name can go before the extension.
struct SongPath {
    std::vector<std::string> folders;
    std::string stem;
    std::string extension;  // the template's own ending after its last field, e.g. ".mp3"

    // "folder/…/stem.extension"
    std::string joined() const;
};

class OutputTemplate {
public:
    static constexpr std::string_view kDefault = "{name}.mp3";

    // The template, or nothing with the reason in `why`: an empty or absolute
    // template, a ".." folder, an unknown field, a lone brace, or one that
    // ends in "/".
    static std::optional<OutputTemplate> parse(std::string_view text, std::string& why);

    // The song's path: {index} zero-padded to the width of {count}; a value
    // that leaves nothing once made safe is "_", except {name}, which gets
    // the name a nameless song is always saved under; each folder and the
    // file name kept within 255 bytes.
    SongPath pathFor(const SongFields& song) const;

private:
    struct Piece {
        bool isField = false;
        std::string text;  // the literal text, or the field's name
    };
    using Part = std::vector<Piece>;  // one folder, or the file name

    std::string fill(const Part& part, const SongFields& song) const;

    std::vector<Part> folders_;
    Part fileStem_;
    std::string extension_;
};

// The paths of one run's songs: a path already given, in any letter case,
// gets " (2)", " (3)" … before its extension, still within 255 bytes.
class OutputPaths {
public:
    std::string next(const SongPath& path);

private:
    std::set<std::string> taken_;  // case-folded
};

}  // namespace vokari::cli
