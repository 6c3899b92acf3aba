#pragma once
// Files of a plan already pinned on their board: a `done` row of the same account on the same
// board whose file had the same size and, read now, the same SHA-256 as the one the upload
// sent then. A renamed or moved file is found; a changed one is not. Files are read only when
// the journal holds a pin of their size on that board, so a batch of new files costs a stat each.

#include "app/batch_plan.h"
#include "journal/journal.h"

#include <cstddef>
#include <string>
#include <vector>

namespace yejian::app {

struct AlreadyPinned {
    std::size_t row = 0;  // its index in the plan
    std::string pin_id;   // the earlier pin, the newest when there are several
};

std::vector<AlreadyPinned> already_pinned(const journal::Journal& journal, const std::string& account,
                                          const BatchPlan& plan);

} // namespace yejian::app
