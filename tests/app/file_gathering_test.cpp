// What a dropped folder or a folder on the command line stands for: its regular files at any
// depth, sorted by path, after the paths given before it; links to folders are not walked.

#include "app/file_gathering.h"
#include "deep_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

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

// A folder that cannot be read is named with the error; its neighbours are still gathered. Two
// ways: no permission (which does not bind root, so that case is left out there) and a path
// too long to open (which binds everyone).
TEST(FileGathering, AnUnreadableFolderIsNamedAndTheRestStillCounts)
{
    for (const bool by_permission : {true, false}) {
        SCOPED_TRACE(by_permission ? "no permission" : "path too long");
        const fs::path root = fs::temp_directory_path() / ("yejian_gather_locked_" + std::to_string(::getpid()));
        fs::create_directories(root / "open");
        std::ofstream(root / "open" / "seen.jpg") << "x";
        std::string locked = (root / "locked").string();
        if (by_permission) {
            fs::create_directories(locked);
            std::ofstream(locked + "/hidden.jpg") << "x";
            ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
            if (::access(locked.c_str(), R_OK) == 0) { // root, or permissions that do not hold here
                ::chmod(locked.c_str(), 0700);
                fs::remove_all(root);
                continue;
            }
        } else {
            locked = yejian::testing::make_folder_past_path_max(root.string());
        }

        const auto gathered = gather_files({root.string()});
        if (by_permission)
            ::chmod(locked.c_str(), 0700);
        else
            yejian::testing::remove_deep_folders(root.string());
        fs::remove_all(root);
        EXPECT_EQ(gathered.files, std::vector<std::string>{(root / "open" / "seen.jpg").string()});
        ASSERT_EQ(gathered.unreadable.size(), 1u);
        EXPECT_EQ(gathered.unreadable[0].folder, locked);
        EXPECT_EQ(gathered.unreadable[0].error,
                  std::error_code(by_permission ? EACCES : ENAMETOOLONG, std::generic_category()).message());
        const std::string sentence = yejian::app::unreadable_folder_sentence(gathered.unreadable[0]);
        EXPECT_NE(sentence.find(locked), std::string::npos);
        EXPECT_NE(sentence.find(gathered.unreadable[0].error), std::string::npos);
    }
}
