#include "app/file_gathering.h"

#include <algorithm>
#include <filesystem>

namespace yejian::app {

namespace fs = std::filesystem;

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
        fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied, error);
        for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
            std::error_code ignored;
            if (walk->is_regular_file(ignored))
                inside.push_back(walk->path().string());
        }
        std::sort(inside.begin(), inside.end());
        gathered.files.insert(gathered.files.end(), inside.begin(), inside.end());
    }
    return gathered;
}

} // namespace yejian::app
