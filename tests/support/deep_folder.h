#pragma once
// A folder that cannot be read even by root: nested so deep that its path is longer than the
// system allows (PATH_MAX), so opening it by its path fails with "File name too long", while
// every folder above it opens as usual. Permissions cannot make such a folder for a test run
// as root; this can, anywhere.
//
// std::filesystem walks by path and cannot remove such a chain: remove_deep_folders() does,
// through descriptors, and must run before the folder that holds it is removed.

#include <string>

namespace yejian::testing {

// Makes a chain of folders inside the existing folder `base` whose deepest one, returned, is
// the only one with a path too long to open.
std::string make_folder_past_path_max(const std::string& base);

// Removes `base`'s subfolder that make_folder_past_path_max() began, with all below it.
void remove_deep_folders(const std::string& base);

} // namespace yejian::testing
