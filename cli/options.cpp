#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <iostream>
#include <sstream>

namespace vokari::cli {

namespace {

constexpr const char* kUsage =
    "usage: vokari-cli list MEMBER [--json]\n"
    "       vokari-cli save MEMBER [--dir DIR] [--only LIST] [--overwrite] [--jobs N]\n"
    "       vokari-cli --help | --version";

constexpr const char* kFooter = R"(Output:
  list prints a header line, then one line per song, fields separated by tabs:
  name, address, listens, gifts, forwards, comments. A tab, line break or
  backslash inside a value is written \t, \n, \r or \\. With --json it prints
  one JSON object instead, every value a string as the page gives it.
  save prints one line per song on standard error (saved NAME (BYTES bytes),
  skipped NAME (exists), failed NAME: REASON), or a progress bar per song
  under way when standard error is a terminal; the last line reads
  "N saved, K skipped, M failed". Text is UTF-8.

Exit status:
  0  nothing failed (also for a member without songs)
  1  a fetch or a save failed, the member's profile included
  2  a usage error
  130, 143, 129  stopped by SIGINT (Ctrl+C), SIGTERM or SIGHUP: songs already
            saved stay, nothing is left of the song under way; a second
            Ctrl+C ends at once, leaving the song under way as a hidden
            partial file that the next save of it continues

Saved files:
  A file reported saved is the whole song as the server sent it. A broken
  download is continued only when the server proves the rest belongs to
  the same file (a strong ETag or Last-Modified in If-Range); otherwise it
  starts again. An HTML, text or JSON answer that is not an MP3 fails with
  not an MP3 (TYPE); a body past 1 GiB with: larger than 1 GiB.)";

bool readNumber(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && text[0] != '+' && value >= 1;
}

}  // namespace

std::optional<std::set<int>> parsePositions(const std::string& text) {
    std::set<int> positions;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const auto dash = item.find('-');
        int first = 0;
        int last = 0;
        if (dash == std::string::npos) {
            if (!readNumber(item, first)) return std::nullopt;
            last = first;
        } else if (!readNumber(std::string_view(item).substr(0, dash), first) ||
                   !readNumber(std::string_view(item).substr(dash + 1), last) || last < first || last - first > 1000000) {
            return std::nullopt;
        }
        for (long long p = first; p <= last; ++p) positions.insert(static_cast<int>(p));
    }
    if (positions.empty() || text.back() == ',') return std::nullopt;
    return positions;
}

Command parseCommandLine(int argc, char** argv) {
    CLI::App app{"Lists and saves the songs of a member of the Vokari karaoke community.", "vokari-cli"};
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("vokari-cli ") + VOKARI_VERSION);
    app.require_subcommand(1);

    ListCommand list;
    CLI::App* listing = app.add_subcommand("list", "Print the member's whole song list.");
    listing->add_option("MEMBER", list.member, "The member's home-page number.")->required()->type_name("");
    listing->add_flag("--json", list.json, "Print one JSON object instead of tab-separated lines.");

    SaveCommand save;
    std::string only;
    CLI::App* saving = app.add_subcommand("save", "Save the member's songs as MP3 files.");
    saving->add_option("MEMBER", save.member, "The member's home-page number.")->required()->type_name("");
    saving->add_option("--dir", save.dir, "Folder to save into (made when missing); default: the current folder.")
        ->type_name("DIR");
    saving->add_option("--only", only, "Only the songs at these 1-based positions of the list, e.g. 1,3,7-9.")
        ->type_name("LIST");
    saving->add_flag("--overwrite", save.overwrite, "Replace files that already exist (else they are skipped).");
    saving->add_option("--jobs", save.jobs, "Songs saved at once, 1 to 8; default 1.")->check(CLI::Range(1, 8))->type_name("N");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Every option of both commands (or of the one named before --help):
        // the manual page is made from this text.
        std::cout << app.help("", CLI::AppFormatMode::All);
        return Answered{0};
    } catch (const CLI::CallForVersion& e) {
        return Answered{app.exit(e)};
    } catch (const CLI::ParseError& e) {
        return UsageError{e.what(), kUsage};
    }
    if (listing->parsed()) return list;
    if (!only.empty() || saving->count("--only") > 0) {
        save.only = parsePositions(only);
        if (!save.only) return UsageError{"--only: not a list of positions such as 1,3,7-9: " + only, kUsage};
    }
    return save;
}

}  // namespace vokari::cli
