// The names a batch gives, saved for real into a FAT or exFAT folder. Those
// file systems refuse some characters and do not tell letter case apart,
// which no comparison of strings alone shows; where no such folder can be
// mounted (see fat_folder.h) the test says why and skips.
#include "service/batch_names.h"

#include "tests/support/case_table.h"
#include "tests/support/fat_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace vokari {
namespace {

namespace fs = std::filesystem;

using testing_support::FatFileSystem;
using testing_support::FatFolder;

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FatFolderTest : public testing::TestWithParam<FatFileSystem> {};

TEST_P(FatFolderTest, EveryBatchNameIsSavedAsAFileOfItsOwn) {
    FatFolder volume(GetParam());
    if (!volume.mount()) GTEST_SKIP() << "cannot mount " << GetParam().name << " here: " << volume.problem();

    const std::vector<std::string> songNames{
        "CON", "con", "AUX.txt", "aux.TXT", "Com1.tar", "LPT¹", "nul .txt", "CONSOLE", "COM0",
        "a:b?c", "a_b_c", "a<b>c|d*e\"f\\g/h", "a\tb",
        "Song", "song", "SONG", "Song (2)", "É", "é", "Café", "CAFÉ", "ı", "I",
        "abc.", "abc. ", "abc", "abc...", ".hidden", "", "   ", "...",
        repeated("你", 100), repeated("你", 100), repeated("你", 99) + "好",
        repeated("a", 300), repeated("A", 300), "A" + repeated("a", 299) + ".",
        "歌", "歌"};
    BatchFileNames batch;
    std::vector<std::string> names;
    for (const std::string& songName : songNames) names.push_back(batch.next(songName));

    // O_EXCL: a name the folder takes for one written before fails here
    // instead of overwriting it.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path path = volume.folder() / names[i];
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << names[i] << ": " << std::strerror(errno);
        const std::string content = std::to_string(i) + " " + names[i];
        const auto written = ::write(fd, content.data(), content.size());
        ::close(fd);
        ASSERT_EQ(written, static_cast<ssize_t>(content.size())) << names[i];
    }

    // Read back from the image itself, not from what the driver still holds.
    volume.unmount();
    ASSERT_TRUE(volume.mount()) << volume.problem();
    std::set<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(volume.folder()))
        listed.insert(entry.path().filename().string());
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(readFile(volume.folder() / names[i]), std::to_string(i) + " " + names[i]) << names[i];
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FatFolderTest, testing::ValuesIn(testing_support::kFatFileSystems),
                         testing_support::caseName);

}  // namespace
}  // namespace vokari
