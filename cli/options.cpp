/*
 * Parses the vokari-cli command line with CLI11 into a Command: a ListCommand or SaveCommand, an
 * Answered status for --help and --version, or a UsageError carrying a reason and the short usage
 * text. Both subcommands fill one NetworkOptions value, and the raw --limit-rate and --only
 * strings are kept as text. Once CLI11 has parsed, the helpers here check what it could not:
 * isHostAndPort for --proxy, parseRate for --limit-rate and parsePositions for --only, with
 * OutputTemplate::parse for --output. The checks run in a fixed order, so the first failing option
 * is the one the error names.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <iostream>
#include <sstream>

namespace vokari::cli {

namespace {

// Printed under every usage error, after its reason; the full option text comes only with --help.
constexpr const char* kUsage =
    "usage: vokari-cli list MEMBER [--json | --jsonl] [--jobs N] [--retries N] [--proxy HOST:PORT]\n"
    "       vokari-cli save MEMBER... [--batch-file FILE] [--dir DIR] [-o TEMPLATE] [--only LIST]\n"
    "                  [--overwrite] [--archive FILE] [--tag] [--dry-run] [-q] [--jobs N]\n"
    "                  [--retries N] [--limit-rate RATE] [--proxy HOST:PORT]\n"
    "       vokari-cli --help | --version";

constexpr const char* kFooter = R"footer(Output:
  list prints a header line, then one line per song, fields separated by tabs:
  name, address, listens, gifts, forwards, comments. A tab, line break or
  backslash inside a value is written \t, \n, \r or \\. With --json it prints
  one JSON object instead, every value a string as the page gives it; with
  --jsonl one JSON object a line for each song, with the keys of a song in
  --json, each page's songs as soon as they are in.
  save prints one line per song on standard error (saved NAME (BYTES bytes),
  skipped NAME (exists), skipped NAME (in archive), failed NAME: REASON, or
  with --dry-run would save NAME -> PATH), or a progress bar per song under
  way when standard error is a terminal; NAME is the song's path under
  --dir. The last line reads "N saved, K skipped, M failed", over every
  member of the run; with --dry-run N counts the songs that would be saved.
  A member that cannot be read and a batch-file line that is not a member
  number each count as one failure, and the run goes on. With --quiet only
  failures and that last line are printed. Text is UTF-8.

Output names:
  -o TEMPLATE names each song's file under --dir; the default {name}.mp3
  gives the song's name made safe for a file name. Fields: {name}, {member}
  (the member's number), {artist} (the member's display name), {index} (the
  song's place in the member's list, zero-padded to the width of {count}),
  {count} (the songs in the list), {id} (the code at the end of the song
  page's address). A / in the template makes folders; every field's value is
  made safe like a name, so no value adds a folder. A value that leaves
  nothing once made safe becomes _, a song without a name is saved under the
  name it always was. A name given twice in a run, in any letter case, gets
  " (2)", " (3)" ... before its extension. An empty or absolute template,
  one holding a .. folder, an unknown field or a lone brace is a usage error.

Archive:
  --archive FILE lists one song a line as "vokari PAGECODE". A song it lists
  is skipped whatever the folder holds; a song saved is added at once, and
  the file is synced. Runs and jobs may share one archive. Other lines are
  passed over. An archive that cannot be opened for appending ends the run
  before anything is fetched.

Exit status:
  0  nothing failed (also for a member without songs)
  1  a fetch or a save failed, the member's profile included; the archive,
     the batch file or the folder could not be used
  2  a usage error
  130, 143, 129  stopped by SIGINT (Ctrl+C), SIGTERM or SIGHUP: songs already
            saved stay, nothing is left of the song under way; a second
            Ctrl+C ends at once, leaving the song under way as a hidden
            partial file that the next save of it continues

Saved files:
  A file reported saved is the whole song as the server sent it. With --tag
  the server's own ID3 tag gives way to this program's, and the audio after
  it is still byte for byte what the server sent. A broken download is
  continued only when the server proves the rest belongs to the same file
  (a strong ETag or Last-Modified in If-Range); otherwise it starts again.
  An HTML, text or JSON answer that is not an MP3 fails with not an MP3
  (TYPE); a body past 1 GiB with: larger than 1 GiB.
)footer";

// The units --limit-rate takes. G is refused rather than read: a limit of
// gigabytes a second holds nothing back on any link this program meets.
constexpr std::string_view kRateUnits = "KkMm";
// K in a rate scales by 1024 and M by 1024 * 1024.
constexpr std::uint64_t kKibi = 1024;
constexpr int kLargestPort = 65535;
// Past this many, the pauses alone would outlast any outage worth waiting for.
constexpr int kMostRetries = 100;

// True only when the whole of `text` is decimal digits for an int of at least 1: empty text,
// trailing bytes ("3x"), out-of-range digits, 0 and negatives all fail. Leading zeros pass, so
// "07" reads as 7.
bool readNumber(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && text[0] != '+' && value >= 1;
}

}  // namespace

// Reads comma-separated items, each N or N-M, into a sorted set; "1,3,7-9" gives {1,3,7,8,9}, and
// overlaps such as "2,1-3" merge. Any bad item rejects the whole list.
std::optional<std::set<int>> parsePositions(const std::string& text) {
    std::set<int> positions;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        // Only the first dash splits, so "1-2-3" fails on "2-3" and "-3" fails on its empty first
        // half.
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
        // A long long counter, so ++p past a last of INT_MAX cannot overflow.
        for (long long p = first; p <= last; ++p) positions.insert(static_cast<int>(p));
    }
    // getline yields no item after a trailing comma, so "1," is caught here; an inner empty item
    // ("1,,2") already failed readNumber. positions.empty() is tested first, which keeps
    // text.back() off an empty string.
    if (positions.empty() || text.back() == ',') return std::nullopt;
    return positions;
}

// Digits then at most one unit letter: "500K" gives 500 * 1024 = 512000, "2M" gives 2 * 1048576 =
// 2097152, "65536" gives 65536 bytes a second. `why` is set only when nothing is answered.
std::optional<std::uint64_t> parseRate(const std::string& text, std::string& why) {
    const std::string_view rate(text);
    const std::size_t unitAt = rate.find_first_not_of("0123456789");
    const std::string_view digits = rate.substr(0, unitAt);
    const std::string_view unit = unitAt == std::string_view::npos ? std::string_view() : rate.substr(unitAt);
    // "", "K", "5KB" and "1.5M" (unit ".5M") all fail here with the general message.
    if (digits.empty() || unit.size() > 1) {
        why = "not a rate such as 500K, 2M or 65536 (bytes a second)";
        return std::nullopt;
    }
    // "5G" or "5x" gets the message about units instead.
    if (!unit.empty() && kRateUnits.find(unit[0]) == std::string_view::npos) {
        why = "the units are K (1024 bytes) and M (1024 K) a second";
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const std::uint64_t scale = unit.empty() ? 1 : (unit[0] == 'K' || unit[0] == 'k') ? kKibi : kKibi * kKibi;
    // from_chars reports digits past 2^64 as out of range; value > UINT64_MAX / scale keeps value
    // * scale from wrapping.
    if (error != std::errc() || end != digits.data() + digits.size() || value > UINT64_MAX / scale) {
        why = "too large a rate";
        return std::nullopt;
    }
    // Tested after the scale, so "0K" gets this message as well.
    if (value == 0) {
        why = "a rate of 0 would save nothing; leave --limit-rate out for no limit";
        return std::nullopt;
    }
    return value * scale;
}

// Splits at the last colon, so "[::1]:3128" keeps the address's colons in the host; colon == 0
// rejects an empty host, which also keeps front() below from reading an empty view. The port is 1
// to 65535 in plain digits.
bool isHostAndPort(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string_view host = std::string_view(text).substr(0, colon);
    const std::string_view port = std::string_view(text).substr(colon + 1);
    int portNumber = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
    if (port.empty() || port[0] == '+' || error != std::errc() || end != port.data() + port.size() || portNumber < 1 ||
        portNumber > kLargestPort) {
        return false;
    }
    // A bracketed host must hold something made only of hex digits, colons and dots; an
    // unbracketed "::1:3128" fails below, since ':' is not a host-name byte.
    if (host.front() == '[') {
        return host.size() > 2 && host.back() == ']' &&
               host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    }
    // Letters, digits, '.', '-' and '_', not starting with '.' or '-'.
    constexpr std::string_view kHostNameBytes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_";
    return host.find_first_not_of(kHostNameBytes) == std::string_view::npos && host.front() != '.' &&
           host.front() != '-';
}

// Builds both subcommands on one CLI11 app, parses, turns CLI11's exceptions into Answered or
// UsageError, and then checks the values CLI11 left as text.
Command parseCommandLine(int argc, char** argv) {
    CLI::App app{"Lists and saves the songs of a member of the Vokari karaoke community.", "vokari-cli"};
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("vokari-cli ") + VOKARI_VERSION);
    // Exactly one subcommand; none at all is a ParseError and so a usage error.
    app.require_subcommand(1);

    // Shared by the options of both subcommands; after parsing only the chosen one has written to
    // it.
    NetworkOptions network;
    std::string rate;
    // The options of the network, on whichever command asks for them.
    const auto addNetworkOptions = [&](CLI::App* command) {
        command->add_option("--retries", network.retries,
                            "Ask again after a connection failure, a cut download that cannot be continued, or "
                            "status 429, 500, 502, 503 or 504, pausing 1 s, 2 s, 4 s ... at most 30 s (a "
                            "Retry-After of up to 60 s is waited for); 0 to 100, default 3, 0 for none.")
            ->check(CLI::Range(0, kMostRetries))
            ->type_name("N");
        command->add_option("--proxy", network.proxy,
                            "Send every request through this HTTP proxy; the environment's proxy variables are "
                            "ignored either way.")
            ->type_name("HOST:PORT");
    };

    ListCommand list;
    CLI::App* listing = app.add_subcommand("list", "Print the member's whole song list.");
    listing->add_option("MEMBER", list.member, "The member's home-page number.")->required()->type_name("");
    CLI::Option* json = listing->add_flag("--json", list.json, "Print one JSON object instead of tab-separated lines.");
    listing
        ->add_flag("--jsonl", list.jsonl,
                   "Print one JSON object a line for each song, with the keys of a song in --json, as each page "
                   "arrives.")
        ->excludes(json);
    listing
        ->add_option("--jobs", list.jobs, "Song-list pages fetched at once, 1 to 8; songs stay in list order; default 1.")
        ->check(CLI::Range(1, 8))
        ->type_name("N");
    addNetworkOptions(listing);

    SaveCommand save;
    std::string only;
    CLI::App* saving = app.add_subcommand("save", "Save the songs of one or more members as MP3 files.");
    // Not required here: a save may name its members only through --batch-file, which is tested
    // after parsing.
    saving->add_option("MEMBER", save.members, "The members' home-page numbers.")->type_name("");
    saving
        ->add_option("--batch-file", save.batchFile,
                     "More members after those given, one number a line; blank lines and # comments are passed "
                     "over; - reads standard input.")
        ->type_name("FILE");
    saving->add_option("--dir", save.dir, "Folder to save into (made when missing); default: the current folder.")
        ->type_name("DIR");
    saving
        ->add_option("-o,--output", save.output,
                     "Each song's path under --dir from the fields {name} {member} {artist} {index} {count} {id}; "
                     "/ makes folders; default {name}.mp3 (see Output names).")
        ->type_name("TEMPLATE");
    saving->add_option("--only", only, "Only the songs at these 1-based positions of the list, e.g. 1,3,7-9.")
        ->type_name("LIST");
    saving->add_flag("--overwrite", save.overwrite, "Replace files that already exist (else they are skipped).");
    saving
        ->add_option("--archive", save.archive,
                     "Skip the songs this file lists and add each song saved to it (made when missing; see Archive).")
        ->type_name("FILE");
    saving->add_flag("--tag", save.tag,
                     "Write an ID3v2.4 tag into each song: its name as title, the member's display name as artist, "
                     "its place as track, its page's address, and the member's PNG or JPEG picture as cover.");
    saving->add_flag("--dry-run", save.dryRun,
                     "Fetch no MP3 and no song page and write nothing, not even --dir or the archive: print "
                     "\"would save NAME -> PATH\" for each song a save would fetch; the closing count counts those "
                     "as saved.");
    saving->add_flag("-q,--quiet", save.quiet, "Print only failures and the closing count.");
    saving
        ->add_option("--jobs", save.jobs, "Songs saved, and song-list pages fetched, at once, 1 to 8; default 1.")
        ->check(CLI::Range(1, 8))
        ->type_name("N");
    saving
        ->add_option("--limit-rate", rate,
                     "Bytes a second over all songs under way, e.g. 500K or 2M (K is 1024, M 1024 K); default: "
                     "no limit.")
        ->type_name("RATE");
    addNetworkOptions(saving);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Every option of both commands (or of the one named before --help):
        // the manual page is made from this text.
        std::cout << app.help("", CLI::AppFormatMode::All);
        return Answered{0};
    } catch (const CLI::CallForVersion& e) {
        // app.exit prints the version string and answers CLI11's exit code for it.
        return Answered{app.exit(e)};
    } catch (const CLI::ParseError& e) {
        // Any other CLI11 error, such as a missing MEMBER or an unknown option, becomes its
        // message plus kUsage.
        return UsageError{e.what(), kUsage};
    }
    // After a parse that threw nothing, one subcommand has been parsed, so a list that was not
    // parsed means save.
    const CLI::App* chosen = listing->parsed() ? listing : saving;
    // Checked whenever --proxy was given, so an empty value fails too: it has no colon.
    if (chosen->count("--proxy") > 0 && !isHostAndPort(network.proxy)) {
        return UsageError{"--proxy: not HOST:PORT (such as proxy.example:3128): " + network.proxy, kUsage};
    }
    // list takes no --limit-rate, --output or --only, so the remaining checks are for save alone.
    if (listing->parsed()) {
        list.network = network;
        return list;
    }
    if (save.members.empty() && !save.batchFile) return UsageError{"save: name a MEMBER or a --batch-file", kUsage};
    // count() rather than an empty string, so "--limit-rate ''" is refused by parseRate instead of
    // meaning no limit.
    if (saving->count("--limit-rate") > 0) {
        std::string why;
        network.limitRate = parseRate(rate, why);
        if (!network.limitRate) return UsageError{"--limit-rate " + rate + ": " + why, kUsage};
    }
    // Only a test here: the parsed template is not kept, and save.output stays the text.
    if (std::string why; !OutputTemplate::parse(save.output, why)) {
        return UsageError{"--output " + save.output + ": " + why, kUsage};
    }
    save.network = network;
    // count() covers "--only ''", which parsePositions then refuses, so an empty list never
    // silently means every song.
    if (!only.empty() || saving->count("--only") > 0) {
        save.only = parsePositions(only);
        if (!save.only) return UsageError{"--only: not a list of positions such as 1,3,7-9: " + only, kUsage};
    }
    return save;
}

}  // namespace vokari::cli
