#include "cli/save_command.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "cli/batch_file.h"
#include "cli/fetch_options.h"
#include "cli/list_command.h"
#include "cli/output_template.h"
#include "cli/progress_lines.h"
#include "cli/song_archive.h"
#include "cli/stop_signals.h"
#include "net/network_wait.h"
#include "service/member_listing.h"
#include "service/partial_file.h"
#include "service/song_save.h"
#include "text/codepage.h"

namespace vokari::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStandardInputName = "-";
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

struct Job {
    std::string label;  // the path under --dir, or "#N" for a position the list does not have
    Text songPage;      // empty: nothing to save
    std::string songName;  // UTF-8, as the list gives it
    std::string path;
    std::string pageCode;  // empty: the song cannot stand in the archive
    int position = 0;      // 1-based, in the member's list
    bool exists = true;    // the position is in the list
};

enum class Outcome { Saved, Skipped, Failed, Stopped };

struct Tally {
    std::atomic<int> saved{0};
    std::atomic<int> skipped{0};
    std::atomic<int> failed{0};

    void count(Outcome outcome) {
        if (outcome == Outcome::Saved) ++saved;
        if (outcome == Outcome::Skipped) ++skipped;
        if (outcome == Outcome::Failed) ++failed;
    }
};

// What every member of one run shares.
struct Run {
    const SaveCommand& command;
    const ServiceHosts& hosts;
    FetchSettings fetch;
    OutputTemplate output;
    OutputPaths paths;  // names are unique over the whole run, not per member
    std::unique_ptr<SongArchive> archive;
    ProgressLines& lines;
    Tally tally;
    // Something failed that is no song: a page of a list, the archive.
    std::atomic<bool> troubled{false};

    // A failure's line is printed even with --quiet; the others are not.
    void report(Outcome outcome, const std::string& line) {
        tally.count(outcome);
        if (!line.empty() && (outcome == Outcome::Failed || !command.quiet)) lines.report(line);
    }
    void reportTrouble(const std::string& line) {
        troubled = true;
        lines.report(line);
    }
};

// The songs to save, in list order, each with its path in the run.
std::vector<Job> jobsFor(const MemberListing& listing, const std::string& member, Run& run) {
    std::vector<Job> jobs;
    const std::size_t count = listing.songs.size();
    const auto add = [&](std::size_t position) {
        if (position > count) {
            jobs.push_back({.label = "#" + std::to_string(position), .exists = false});
            return;
        }
        const SongRow& song = listing.songs[position - 1];
        const std::string pageCode = pageCodeOf(textToUtf8(song.address));
        const std::string songName = textToUtf8(song.name);
        const SongFields fields{.name = songName, .member = member, .artist = textToUtf8(listing.profile.displayName),
                                .index = position, .count = count, .id = pageCode};
        const std::string label = run.paths.next(run.output.pathFor(fields));
        jobs.push_back({.label = label,
                        .songPage = song.address,
                        .songName = songName,
                        .path = (fs::path(run.command.dir) / label).string(),
                        .pageCode = pageCode,
                        .position = static_cast<int>(position)});
    };
    if (run.command.only) {
        for (const int position : *run.command.only) add(static_cast<std::size_t>(position));
    } else {
        for (std::size_t position = 1; position <= count; ++position) add(position);
    }
    return jobs;
}

// What --tag writes into each of a member's songs but its own fields; the
// picture is fetched once for all of them.
SongTags memberTags(const MemberListing& listing, const Run& run) {
    SongTags tags;
    tags.artist = textToUtf8(listing.profile.displayName);
    tags.trackCount = static_cast<int>(listing.songs.size());
    tags.cover = memberPicture(listing.profile.pictureAddress, run.fetch, stopRequested);
    return tags;
}

// Why the song need not be asked for, worded as this program's line.
std::optional<Outcome> reasonNotToBegin(const Job& job, Run& run, std::string& line) {
    if (!job.exists) {
        // The window only saves rows it shows: this is the command line's own.
        line = "failed " + job.label + ": no song at that position";
        return Outcome::Failed;
    }
    if (run.archive && !job.pageCode.empty() && run.archive->holds(job.pageCode)) {
        line = "skipped " + job.label + " (in archive)";
        return Outcome::Skipped;
    }
    return std::nullopt;
}

// A template's folders are made as a song needs them.
bool makeFoldersFor(const Job& job, std::string& line) {
    std::error_code error;
    const fs::path folder = fs::path(job.path).parent_path();
    fs::create_directories(folder, error);
    if (!error) return true;
    line = "failed " + job.label + ": cannot make the folder " + folder.string() + ": " + error.message();
    return false;
}

// The song saved by the one save every caller shares, worded as this
// program's lines, and added to the archive once it is in place.
Outcome saveOne(const Job& job, const SongTags& tagsOfMember, Run& run, ProgressLines::Slot& slot, std::string& line) {
    if (const auto notBegun = reasonNotToBegin(job, run, line)) return *notBegun;
    if (!makeFoldersFor(job, line)) return Outcome::Failed;
    SongSaveOptions options;
    options.replaceExisting = run.command.overwrite;
    options.stopRequested = stopRequested;
    options.onProgress = [&slot](std::uint64_t received, std::optional<std::uint64_t> total) { slot.show(received, total); };
    options.fetch = run.fetch;
    if (run.command.tag) {
        SongTags tags = tagsOfMember;
        tags.title = job.songName;
        tags.track = job.position;
        tags.songPage = textToUtf8(job.songPage);
        options.tags = std::move(tags);
    }
    const SongSaveResult result = saveSong({.songPage = job.songPage, .path = job.path}, run.hosts, options);
    switch (result.outcome) {
    case SongSaveOutcome::Saved: break;
    case SongSaveOutcome::Skipped: line = "skipped " + job.label + " (" + result.reason + ")"; return Outcome::Skipped;
    case SongSaveOutcome::Stopped: return Outcome::Stopped;
    case SongSaveOutcome::Failed: line = "failed " + job.label + ": " + result.reason; return Outcome::Failed;
    }
    line = "saved " + job.label + " (" + std::to_string(result.bytes) + " bytes)";
    std::string why;
    if (run.archive && !job.pageCode.empty() && !run.archive->record(job.pageCode, why)) {
        run.reportTrouble("vokari-cli: cannot add " + job.label + " to the archive " + *run.command.archive + ": " + why);
    }
    return Outcome::Saved;
}

// The song as a save would see it before asking for its MP3: nothing is
// fetched and nothing written. Its song page is not asked for either, so a
// page without an MP3 address shows only in a real save.
Outcome planOne(const Job& job, Run& run, std::string& line) {
    if (const auto notBegun = reasonNotToBegin(job, run, line)) return *notBegun;
    if (job.songPage.empty()) {
        line = "failed " + job.label + ": the list gives no song page";
        return Outcome::Failed;
    }
    if (!run.command.overwrite && nameTaken(job.path)) {
        line = "skipped " + job.label + " (exists)";
        return Outcome::Skipped;
    }
    line = "would save " + job.label + " -> " + job.path;
    return Outcome::Saved;
}

void planAll(const std::vector<Job>& jobs, Run& run) {
    for (const Job& job : jobs) {
        std::string line;
        run.report(planOne(job, run, line), line);
    }
}

// Up to --jobs songs at once; the main thread draws what they report.
void saveAll(const std::vector<Job>& jobs, const SongTags& tagsOfMember, Run& run) {
    std::atomic<std::size_t> next{0};
    int working = run.command.jobs;  // guarded by `ended`
    std::mutex ended;
    std::condition_variable lastEnded;
    std::vector<std::thread> workers;
    for (int k = 0; k < run.command.jobs; ++k) {
        workers.emplace_back([&, k] {
            // Each download stops at its next wait once a signal came.
            const ScopedNetworkWaitHook hook([] { return !stopRequested(); });
            ProgressLines::Slot& slot = run.lines.slot(static_cast<std::size_t>(k));
            for (std::size_t i = next++; i < jobs.size() && !stopRequested(); i = next++) {
                slot.begin(jobs[i].label);
                std::string line;
                const Outcome outcome = saveOne(jobs[i], tagsOfMember, run, slot, line);
                slot.end();
                run.report(outcome, line);
            }
            const std::lock_guard lock(ended);
            if (--working == 0) lastEnded.notify_one();
        });
    }
    // Drawn every tenth of a second, and left the moment the last song ends.
    for (std::unique_lock lock(ended); !lastEnded.wait_for(lock, kRedrawEvery, [&] { return working == 0; });) {
        lock.unlock();
        run.lines.draw();
        lock.lock();
    }
    for (std::thread& worker : workers) worker.join();
}

// One member's songs, listed and then saved; a member that cannot be read
// is one failure of the run.
void saveMember(const std::string& member, Run& run) {
    ListingOptions listingOptions{.stopRequested = stopRequested, .fetch = run.fetch, .jobs = run.command.jobs};
    const MemberListing listing = listMember(utf8ToText(member), run.hosts, listingOptions);
    if (stopRequested()) return;
    if (const auto why = whyNotListed(member, listing)) {
        run.report(Outcome::Failed, *why);
        return;
    }
    const std::vector<Job> jobs = jobsFor(listing, member, run);
    if (run.command.dryRun) {
        planAll(jobs, run);
    } else {
        saveAll(jobs, run.command.tag ? memberTags(listing, run) : SongTags{}, run);
    }
    if (listing.failedPages > 0) {
        run.reportTrouble("vokari-cli: " + std::to_string(listing.failedPages) +
                          " song-list page(s) could not be read whole");
    }
    run.lines.draw();
}

// The members from the arguments, then from the batch file; each line of
// the file that is no member number is one failure. Nothing, with the
// reason printed, when the file cannot be read to its end (a folder opens
// but gives no line).
std::optional<std::vector<std::string>> membersOf(const SaveCommand& command, std::istream& standardInput, Run& run,
                                                  std::ostream& err) {
    std::vector<std::string> members = command.members;
    if (!command.batchFile) return members;
    const bool fromStandardInput = *command.batchFile == kStandardInputName;
    const auto cannotRead = [&] {
        err << "vokari-cli: cannot read the batch file " << *command.batchFile << '\n';
        return std::nullopt;
    };
    std::ifstream file;
    if (!fromStandardInput) {
        file.open(*command.batchFile);
        if (!file) return cannotRead();
    }
    const BatchMembers batch = readBatchMembers(fromStandardInput ? standardInput : file,
                                                fromStandardInput ? "standard input" : *command.batchFile);
    if (batch.unreadable) return cannotRead();
    members.insert(members.end(), batch.numbers.begin(), batch.numbers.end());
    for (const std::string& error : batch.errors) run.report(Outcome::Failed, error);
    return members;
}

// A dry run only reads the archive, and a missing one holds nothing.
bool openArchive(Run& run, std::ostream& err) {
    if (!run.command.archive) return true;
    std::string why;
    const std::string& path = *run.command.archive;
    run.archive = run.command.dryRun ? SongArchive::openForReading(path, why) : SongArchive::openForAppending(path, why);
    if (run.archive) return true;
    err << "vokari-cli: cannot open the archive " << path << (run.command.dryRun ? "" : " for appending") << ": " << why
        << '\n';
    return false;
}

// Nothing is downloaded into a folder that cannot take a file.
bool folderTakesFiles(const std::string& dir, std::ostream& err) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) {
        err << "vokari-cli: cannot make the folder " << dir << ": " << error.message() << '\n';
        return false;
    }
    std::string why;
    if (!PartialFile::createIn(dir, &why)) {
        err << "vokari-cli: cannot write into " << dir << ": " << why << '\n';
        return false;
    }
    return true;
}

std::optional<OutputTemplate> outputTemplateOf(const SaveCommand& command, std::ostream& err) {
    std::string why;
    std::optional<OutputTemplate> output = OutputTemplate::parse(command.output, why);
    if (!output) err << "vokari-cli: --output " << command.output << ": " << why << '\n';
    return output;
}

}  // namespace

int runSave(const SaveCommand& command, const ServiceHosts& hosts, std::ostream& err, bool terminal,
            std::istream& standardInput) {
    const ScopedNetworkWaitHook stoppable([] { return !stopRequested(); });
    std::optional<OutputTemplate> output = outputTemplateOf(command, err);
    if (!output) return 2;
    ProgressLines lines(err, terminal && !command.quiet, static_cast<std::size_t>(command.jobs));
    Run run{.command = command, .hosts = hosts, .fetch = fetchSettingsFor(command.network), .output = std::move(*output),
            .lines = lines};

    // Everything that can end the run does so before anything is fetched.
    const std::optional<std::vector<std::string>> members = membersOf(command, standardInput, run, err);
    lines.draw();
    if (!members || !openArchive(run, err)) return 1;
    if (!command.dryRun && !folderTakesFiles(command.dir, err)) return 1;

    for (const std::string& member : *members) {
        if (stopRequested()) break;
        saveMember(member, run);
    }
    lines.finish();
    err << run.tally.saved << " saved, " << run.tally.skipped << " skipped, " << run.tally.failed << " failed" << std::endl;
    if (stopRequested()) return 128 + stopSignal();
    return run.tally.failed > 0 || run.troubled ? 1 : 0;
}

}  // namespace vokari::cli
