#pragma once
// The files a user means by the paths given (dropped on the file list, or named on a command
// line): a file is itself, a folder gives the regular files under it, at any depth, sorted by
// path. Links to folders are not followed, so a link that points back up cannot loop.

#include <string>
#include <vector>

namespace yejian::app {

struct GatheredFiles {
    std::vector<std::string> files; // in the order the paths were given, each folder's sorted
    std::vector<std::string> missing; // paths that are neither a file nor a folder (gone, a pipe, a device)
};

// Folders that cannot be read are skipped where they cannot be read; what is found elsewhere
// still counts.
GatheredFiles gather_files(const std::vector<std::string>& paths);

} // namespace yejian::app
