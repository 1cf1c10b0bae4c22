// The songs a collection already holds, kept apart from its files so a song
// saved once is not fetched again after its file was renamed or moved: a
// text file with the line "vokari PAGECODE" for every song saved. Lines are
// appended one write at a time under an flock and synced, so threads of one
// run and several runs at once can share the file without mixing lines.
// Lines that are not such a line are passed over.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vokari::cli {

// The code of a song's page: the last segment of its address's path;
// empty when there is none, or when it holds a space or a control byte
// and so could not stand in a line of the archive.
std::string pageCodeOf(std::string_view songPage);

class SongArchive {
public:
    // Open for appending, made when missing; nothing, with `why`, when it
    // cannot be.
    static std::unique_ptr<SongArchive> openForAppending(const std::string& path, std::string& why);
    // Open only to read, for a run that writes nothing: a missing archive
    // holds no song.
    static std::unique_ptr<SongArchive> openForReading(const std::string& path, std::string& why);

    ~SongArchive();
    SongArchive(const SongArchive&) = delete;
    SongArchive& operator=(const SongArchive&) = delete;

    // Also sees the lines another run appended since.
    bool holds(const std::string& pageCode);
    // Appends the song's line unless the archive holds it already; false,
    // with `why`, when it could not be written and synced.
    bool record(const std::string& pageCode, std::string& why);

private:
    explicit SongArchive(int fd) : fd_(fd) {}
    // Reads the whole lines written since the last look; under mutex_.
    void readNewLines();

    int fd_ = -1;  // -1: no file, nothing archived
    std::mutex mutex_;
    std::set<std::string> codes_;
    off_t readUpTo_ = 0;  // the bytes of whole lines read so far
};

}  // namespace vokari::cli
