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

// A folder that cannot be read is named with the error; its neighbours are still gathered.
TEST(FileGathering, AnUnreadableFolderIsNamedAndTheRestStillCounts)
{
    const fs::path root = fs::temp_directory_path() / ("yejian_gather_locked_" + std::to_string(::getpid()));
    fs::create_directories(root / "locked");
    fs::create_directories(root / "open");
    std::ofstream(root / "locked" / "hidden.jpg") << "x";
    std::ofstream(root / "open" / "seen.jpg") << "x";
    ASSERT_EQ(::chmod((root / "locked").c_str(), 0), 0);
    // Permissions do not hold for root (or some file systems): nothing to test then.
    if (::access((root / "locked").c_str(), R_OK) == 0) {
        ::chmod((root / "locked").c_str(), 0700);
        fs::remove_all(root);
        GTEST_SKIP() << "a folder with no permissions is still readable here";
    }

    const auto gathered = gather_files({root.string()});
    ::chmod((root / "locked").c_str(), 0700);
    EXPECT_EQ(gathered.files, std::vector<std::string>{(root / "open" / "seen.jpg").string()});
    ASSERT_EQ(gathered.unreadable.size(), 1u);
    EXPECT_EQ(gathered.unreadable[0].folder, (root / "locked").string());
    EXPECT_FALSE(gathered.unreadable[0].error.empty());
    const std::string sentence = yejian::app::unreadable_folder_sentence(gathered.unreadable[0]);
    EXPECT_NE(sentence.find((root / "locked").string()), std::string::npos);
    EXPECT_NE(sentence.find(gathered.unreadable[0].error), std::string::npos);
    fs::remove_all(root);
}
