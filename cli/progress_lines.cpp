/*
 * Workers call Slot::begin, show and end and report() a finished song's line, while the main
 * thread alone calls draw() to write queued lines and, on a terminal, repaint one bar per busy
 * slot beneath them. Each slot's label sits under its own mutex and its byte counts are atomics;
 * the line queue has the object's mutex. finish() comes last: it idles every slot, so its draw
 * shows no bars and erases the old ones.
 */
#include "cli/progress_lines.h"

#include <cstdio>
#include <ostream>

namespace vokari::cli {

namespace {

constexpr int kBarWidth = 24;
constexpr const char* kClearLine = "\r\x1b[2K";

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace

void ProgressLines::Slot::begin(const std::string& label) {
    // Counts are reset before the label is set under the lock, so a bar drawn for the new song
    // never shows the last song's bytes.
    received_ = 0;
    // -1 means no size is known yet; the bar then shows question marks.
    total_ = -1;
    std::lock_guard lock(mutex_);
    label_ = label;
}

void ProgressLines::Slot::show(std::uint64_t received, std::optional<std::uint64_t> total) {
    received_ = received;
    total_ = total ? static_cast<std::int64_t>(*total) : -1;
}

void ProgressLines::Slot::end() {
    std::lock_guard lock(mutex_);
    label_.clear();
}

ProgressLines::ProgressLines(std::ostream& out, bool terminal, std::size_t slots) : out_(out), terminal_(terminal) {
    for (std::size_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Slot>());
}

void ProgressLines::report(const std::string& line) {
    std::lock_guard lock(mutex_);
    pending_.push_back(line);
}

std::string ProgressLines::barOf(Slot& slot) const {
    std::string label;
    {
        std::lock_guard lock(slot.mutex_);
        label = slot.label_;
    }
    // An idle slot yields no bar, and draw skips it.
    if (label.empty()) return {};
    const std::uint64_t received = slot.received_;
    const std::int64_t total = slot.total_;
    std::string bar = "[";
    if (total > 0) {
        // Received is capped at total: 3 MB of 12 MB gives 3*24/12 = 6 '#' and 18 '.', and 25%.
        const auto filled = static_cast<int>(std::min<std::uint64_t>(received, static_cast<std::uint64_t>(total)) * kBarWidth /
                                             static_cast<std::uint64_t>(total));
        bar += std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%",
                      static_cast<int>(std::min<std::uint64_t>(received, static_cast<std::uint64_t>(total)) * 100 /
                                       static_cast<std::uint64_t>(total)));
        bar += "] " + std::string(percent) + "  " + megabytes(received) + " / " + megabytes(static_cast<std::uint64_t>(total));
    } else {
        bar += std::string(kBarWidth, '?') + "]       " + megabytes(received);
    }
    return bar + "  " + label;
}

void ProgressLines::draw() {
    std::deque<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock keeps report() calls short while writing happens unlocked.
        lines.swap(pending_);
    }
    // Not a terminal: plain lines only, no escape codes or bars.
    if (!terminal_) {
        for (const std::string& line : lines) out_ << line << '\n';
        out_.flush();
        return;
    }
    // Back over the bars drawn last time; the finished lines take their
    // place, and the bars are drawn again below them.
    if (barsShown_ > 0) out_ << "\x1b[" << barsShown_ << 'A';
    for (const std::string& line : lines) out_ << kClearLine << line << '\n';
    std::size_t shown = 0;
    for (auto& slot : slots_) {
        const std::string bar = barOf(*slot);
        if (bar.empty()) continue;
        out_ << kClearLine << bar << '\n';
        ++shown;
    }
    // Lines left over from a longer drawing go.
    if (shown < barsShown_) out_ << "\x1b[J";
    barsShown_ = shown;
    out_.flush();
}

void ProgressLines::finish() {
    for (auto& slot : slots_) slot->end();
    draw();
}

}  // namespace vokari::cli
