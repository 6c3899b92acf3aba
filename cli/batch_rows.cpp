/*
 * Builds a batch plan from files named on the command line: duplicates are removed first, by
 * absolute path and by device and inode, and then each remaining file becomes one numbered row on
 * the chosen board.
 */
#include "cli/batch_rows.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <utility>

namespace yejian::cli {
namespace {

namespace fs = std::filesystem;

// The path from the root, with "." parts and repeated separators dropped. ".." stays: after a
// link it does not mean the folder the text suggests.
std::string absolute_path(const std::string& path)
{
    // If the current folder cannot be read, the path is kept exactly as given.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return path;
    fs::path tidy;
    for (const fs::path& part : absolute)
        if (part != "." && !part.empty())
            tidy /= part;
    return tidy.string();
}

} // namespace

std::vector<std::string> distinct_files(const std::vector<std::string>& files)
{
    std::set<std::pair<dev_t, ino_t>> seen_files;
    std::set<std::string> seen_paths;
    std::vector<std::string> distinct;
    for (const std::string& file : files) {
        const std::string path = absolute_path(file);
        struct stat facts {};
        // stat follows links, so two symbolic links to one file, or a hard link, share an identity
        // and only the first one is kept. A path that cannot be stat'ed is never dropped for its
        // identity, only for repeating an earlier path.
        const bool known = ::stat(file.c_str(), &facts) == 0;
        const bool new_file = known ? seen_files.insert({facts.st_dev, facts.st_ino}).second : true;
        if (seen_paths.insert(path).second && new_file)
            distinct.push_back(path);
    }
    return distinct;
}

app::BatchPlan plan_of_files(const std::vector<std::string>& files, const app::BoardRecord& board,
                             std::int32_t pause_seconds)
{
    app::BatchPlan plan;
    plan.pause_seconds = pause_seconds;
    for (const std::string& file : files)
        plan.rows.push_back({static_cast<int>(plan.rows.size()), file, board.board_id, board.title});
    return plan;
}

} // namespace yejian::cli
