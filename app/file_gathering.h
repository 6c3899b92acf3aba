#pragma once
// The files a user means by the paths given (dropped on the file list, or named on a command
// line): a file is itself, a folder gives the regular files under it, at any depth, sorted by
// path. Links to folders are not followed, so a link that points back up cannot loop.
//
// A folder that cannot be read (no permission, an I/O error part way through its entries) is
// never passed over in silence: it is named with the error, so the user knows the files under
// it were left out, and what is found elsewhere still counts.

#include <string>
#include <vector>

namespace yejian::app {

struct UnreadableFolder {
    std::string folder;
    std::string error; // the system's words for it
};

struct GatheredFiles {
    std::vector<std::string> files; // in the order the paths were given, each folder's sorted
    std::vector<std::string> missing; // paths that are neither a file nor a folder (gone, a pipe, a device)
    std::vector<UnreadableFolder> unreadable; // folders whose files (some or all) were left out
};

GatheredFiles gather_files(const std::vector<std::string>& paths);

// One line for the user about a folder cut short: the folder, the error, and that its files
// were left out. In Chinese for the windows.
std::string unreadable_folder_sentence(const UnreadableFolder& folder);

} // namespace yejian::app
