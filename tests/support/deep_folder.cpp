/*
 * Builds and removes a chain of nested folders whose deepest path is longer than PATH_MAX. Every
 * folder is made and opened relative to a descriptor of its parent, so no call ever passes the
 * long path. Removal walks the same chain depth-first through descriptors: it lists a folder,
 * removes files and subfolders inside it, then removes the folder from its parent. The two
 * functions share only the name of the chain's first folder, so removal finds whatever
 * make_folder_past_path_max() began under the same base.
 */
#include "deep_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <vector>

namespace yejian::testing {
namespace {

constexpr const char* chain_start = "deep";

// Removes the folder `name` in the folder `parent` with everything below it, by descriptors.
void remove_below(int parent, const std::string& name)
{
    // O_NOFOLLOW keeps a symlink from being followed as if it were a folder. A name that cannot be
    // opened is left alone.
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    std::vector<std::pair<std::string, bool>> entries;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // passed. That keeps `folder` open for the unlinkat calls below.
    if (DIR* listing = ::fdopendir(::dup(folder))) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string entry_name = entry->d_name;
            if (entry_name != "." && entry_name != "..")
                entries.emplace_back(entry_name, entry->d_type == DT_DIR);
        }
        ::closedir(listing);
    }
    // Entries are removed only after the listing is closed, so readdir never reads a folder that
    // is being changed.
    for (const auto& [entry_name, is_folder] : entries) {
        if (is_folder)
            remove_below(folder, entry_name);
        else
            ::unlinkat(folder, entry_name.c_str(), 0);
    }
    ::close(folder);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

} // namespace

// Worked example: with a base of 20 characters, "base/deep" makes 25. While more than 255
// characters are left below PATH_MAX, each step adds "/" plus 200 'd's, which is 201. Once at most
// 255 are left, the last name is exactly as long as the room left, so the path ends at PATH_MAX +
// 1 characters. Every name stays within 255.
std::string make_folder_past_path_max(const std::string& base)
{
    std::string path = base;
    int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name = chain_start;
    for (;;) {
        // Throws when base cannot be opened, when a folder cannot be made (an existing chain makes
        // mkdirat fail), or when the previous openat failed and left `folder` below 0.
        if (folder < 0 || ::mkdirat(folder, name.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make the folder chain under " + base);
        const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        path += "/" + name;
        if (path.size() >= PATH_MAX) {
            ::close(folder);
            return path;
        }
        // Long names while a whole one fits below the limit; then the one that passes it.
        const std::size_t room = PATH_MAX - path.size(); // what the next "/name" must reach
        name.assign(room > 255 ? 200 : room, 'd');
    }
}

// Does nothing when base cannot be opened.
void remove_deep_folders(const std::string& base)
{
    const int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    remove_below(folder, chain_start);
    ::close(folder);
}

} // namespace yejian::testing
