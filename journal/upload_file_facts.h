#pragma once
// The size and modification time of a file to upload, as the journal notes them when its batch
// begins, so a later look can tell whether the file is still the one that was meant.

#include "journal/journal_records.h"

#include <optional>
#include <string>

namespace yejian::journal {

struct UploadFileFacts {
    std::optional<std::int64_t> size;        // none: no file there (or it cannot be seen)
    std::optional<UnixMillis> modified;
};

// Follows symbolic links, as reading the file to upload does.
UploadFileFacts upload_file_facts(const std::string& path);

} // namespace yejian::journal
