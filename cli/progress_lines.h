// What the save command writes on standard error while it works: a line for
// each song that ended, and, when standard error is a terminal, a progress
// bar for each song under way, redrawn below those lines. The workers tell
// it what happens; only the main thread writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vokari::cli {

class ProgressLines {
public:
    // One song under way, as one worker sees it.
    class Slot {
    public:
        void begin(const std::string& label);
        void show(std::uint64_t received, std::optional<std::uint64_t> total);
        void end();

    private:
        friend class ProgressLines;
        std::mutex mutex_;
        std::string label_;  // empty: idle
        std::atomic<std::uint64_t> received_{0};
        std::atomic<std::int64_t> total_{-1};
    };

    ProgressLines(std::ostream& out, bool terminal, std::size_t slots);

    Slot& slot(std::size_t index) { return *slots_[index]; }
    // A finished song's line, from any thread.
    void report(const std::string& line);
    // Writes the lines reported since, and redraws the bars.
    void draw();
    // Writes what is left and takes the bars away.
    void finish();

private:
    std::string barOf(Slot& slot) const;

    std::ostream& out_;
    bool terminal_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex mutex_;
    std::deque<std::string> pending_;
    std::size_t barsShown_ = 0;
};

}  // namespace vokari::cli
