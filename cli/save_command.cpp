#include "cli/save_command.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "cli/list_command.h"
#include "cli/progress_lines.h"
#include "cli/stop_signals.h"
#include "net/network_wait.h"
#include "service/batch_names.h"
#include "service/member_listing.h"
#include "service/partial_file.h"
#include "service/song_save.h"
#include "text/codepage.h"

namespace vokari::cli {

namespace {

namespace fs = std::filesystem;

struct Job {
    std::string label;  // the file name, or "#N" for a position the list does not have
    Text songPage;      // empty: nothing to save
    std::string path;
    bool exists = true;  // the position is in the list
};

enum class Outcome { Saved, Skipped, Failed, Stopped };

struct Tally {
    std::atomic<int> saved{0};
    std::atomic<int> skipped{0};
    std::atomic<int> failed{0};
};

// The songs to save, in list order, each with its name in the batch.
std::vector<Job> jobsFor(const MemberListing& listing, const SaveCommand& command) {
    std::vector<Job> jobs;
    BatchFileNames names;
    const auto add = [&](std::size_t position) {
        if (position > listing.songs.size()) {
            jobs.push_back({"#" + std::to_string(position), {}, {}, false});
            return;
        }
        const SongRow& song = listing.songs[position - 1];
        const std::string name = names.next(textToUtf8(song.name));
        jobs.push_back({name, song.address, (fs::path(command.dir) / name).string(), true});
    };
    if (command.only) {
        for (const int position : *command.only) add(static_cast<std::size_t>(position));
    } else {
        for (std::size_t position = 1; position <= listing.songs.size(); ++position) add(position);
    }
    return jobs;
}

// The song saved by the one save every caller shares, worded as this
// program's lines. A position the list does not have is this program's own
// failure: the window only saves rows it shows.
Outcome saveOne(const Job& job, const SaveCommand& command, const ServiceHosts& hosts, ProgressLines::Slot& slot,
                std::string& line) {
    if (!job.exists) {
        line = "failed " + job.label + ": no song at that position";
        return Outcome::Failed;
    }
    SongSaveOptions options;
    options.replaceExisting = command.overwrite;
    options.stopRequested = stopRequested;
    options.onProgress = [&slot](std::uint64_t received, std::optional<std::uint64_t> total) { slot.show(received, total); };
    const SongSaveResult result = saveSong({.songPage = job.songPage, .path = job.path}, hosts, options);
    switch (result.outcome) {
    case SongSaveOutcome::Saved:
        line = "saved " + job.label + " (" + std::to_string(result.bytes) + " bytes)";
        return Outcome::Saved;
    case SongSaveOutcome::Skipped:
        line = "skipped " + job.label + " (" + result.reason + ")";
        return Outcome::Skipped;
    case SongSaveOutcome::Stopped: return Outcome::Stopped;
    case SongSaveOutcome::Failed: break;
    }
    line = "failed " + job.label + ": " + result.reason;
    return Outcome::Failed;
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

}  // namespace

int runSave(const SaveCommand& command, const ServiceHosts& hosts, std::ostream& err, bool terminal) {
    const ScopedNetworkWaitHook stoppable([] { return !stopRequested(); });
    const MemberListing listing = listMember(utf8ToText(command.member), hosts, stopRequested);
    if (stopRequested()) return 128 + stopSignal();
    if (const auto why = whyNotListed(command.member, listing)) {
        err << *why << '\n';
        return 1;
    }
    if (!folderTakesFiles(command.dir, err)) return 1;

    const std::vector<Job> jobs = jobsFor(listing, command);
    ProgressLines lines(err, terminal, static_cast<std::size_t>(command.jobs));
    Tally tally;
    std::atomic<std::size_t> next{0};
    std::atomic<int> working{command.jobs};
    std::vector<std::thread> workers;
    for (int k = 0; k < command.jobs; ++k) {
        workers.emplace_back([&, k] {
            // Each download stops at its next wait once a signal came.
            const ScopedNetworkWaitHook hook([] { return !stopRequested(); });
            ProgressLines::Slot& slot = lines.slot(static_cast<std::size_t>(k));
            for (std::size_t i = next++; i < jobs.size() && !stopRequested(); i = next++) {
                slot.begin(jobs[i].label);
                std::string line;
                const Outcome outcome = saveOne(jobs[i], command, hosts, slot, line);
                slot.end();
                if (outcome == Outcome::Saved) ++tally.saved;
                if (outcome == Outcome::Skipped) ++tally.skipped;
                if (outcome == Outcome::Failed) ++tally.failed;
                if (!line.empty()) lines.report(line);
            }
            --working;
        });
    }
    while (working.load() > 0) {
        lines.draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& worker : workers) worker.join();
    lines.finish();
    if (listing.failedPages > 0) err << "vokari-cli: " << listing.failedPages << " song-list page(s) could not be read whole\n";
    err << tally.saved << " saved, " << tally.skipped << " skipped, " << tally.failed << " failed" << std::endl;
    if (stopRequested()) return 128 + stopSignal();
    return tally.failed > 0 || listing.failedPages > 0 ? 1 : 0;
}

}  // namespace vokari::cli
