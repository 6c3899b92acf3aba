#include "app/file_gathering.h"

#include <algorithm>
#include <filesystem>

namespace yejian::app {

namespace fs = std::filesystem;

namespace {

// Walks one folder without following links; every folder it cannot list, or stops listing
// part way, is added to `unreadable`, and so is every entry whose kind cannot be told (its path
// too long to look at, an I/O error): nothing under the folder is left out without a word.
void walk_folder(const fs::path& top, std::vector<std::string>& inside, std::vector<UnreadableFolder>& unreadable)
{
    std::vector<fs::path> pending{top};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
            // The kind the listing gave, where it gave one; else what the entry's own look-up
            // says. A link is neither walked into nor taken for the folder it names; a link to a
            // file is the file.
            std::error_code kind_error;
            const bool link = entries->is_symlink(kind_error);
            if (!kind_error && !link && entries->is_directory(kind_error))
                pending.push_back(entries->path());
            else if (!kind_error && entries->is_regular_file(kind_error))
                inside.push_back(entries->path().string());
            // Gone since it was listed, or a link that leads nowhere (as before: nothing to send).
            const bool nothing_there = kind_error == std::errc::no_such_file_or_directory || (link && kind_error);
            if (kind_error && !nothing_there)
                unreadable.push_back({entries->path().string(), kind_error.message()});
        }
        if (error)
            unreadable.push_back({folder.string(), error.message()});
    }
}

} // namespace

GatheredFiles gather_files(const std::vector<std::string>& paths)
{
    GatheredFiles gathered;
    for (const std::string& path : paths) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (fs::is_regular_file(status)) {
            gathered.files.push_back(path);
            continue;
        }
        if (!fs::is_directory(status)) {
            gathered.missing.push_back(path);
            continue;
        }
        std::vector<std::string> inside;
        walk_folder(path, inside, gathered.unreadable);
        std::sort(inside.begin(), inside.end());
        gathered.files.insert(gathered.files.end(), inside.begin(), inside.end());
    }
    return gathered;
}

std::string unreadable_folder_sentence(const UnreadableFolder& folder)
{
    return "无法读取文件夹 " + folder.folder + "（" + folder.error + "），其中的文件没有加入。";
}

} // namespace yejian::app
