// What a dropped folder or a folder on the command line stands for: its regular files at any
// depth, sorted by path, after the paths given before it; links to folders are not walked.

#include "app/file_gathering.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using yejian::app::gather_files;

TEST(FileGathering, FoldersGiveTheirRegularFilesSortedAfterWhatCameBefore)
{
    const fs::path root = fs::temp_directory_path() / ("yejian_gather_" + std::to_string(::getpid()));
    fs::create_directories(root / "photos" / "b" / "deep");
    fs::create_directories(root / "photos" / "a");
    for (const char* name : {"photos/z.jpg", "photos/a/2.png", "photos/a/10.png", "photos/b/deep/x.gif", "single.jpg"})
        std::ofstream(root / name) << "x";
    ASSERT_EQ(::mkfifo((root / "photos" / "pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(root / "photos", root / "photos" / "b" / "loop"); // would loop if walked

    const auto gathered = gather_files({(root / "single.jpg").string(), (root / "photos").string(),
                                        (root / "gone.jpg").string(), (root / "photos" / "pipe").string()});
    const std::string photos = (root / "photos").string();
    EXPECT_EQ(gathered.files, (std::vector<std::string>{(root / "single.jpg").string(), photos + "/a/10.png",
                                                         photos + "/a/2.png", photos + "/b/deep/x.gif",
                                                         photos + "/z.jpg"}));
    EXPECT_EQ(gathered.missing, (std::vector<std::string>{(root / "gone.jpg").string(), (root / "photos" / "pipe").string()}));
    fs::remove_all(root);
}
