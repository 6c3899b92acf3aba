#pragma once
// The program's upload journal: one per process, opened at the usual place (the XDG state
// folder) the first time it is asked for and kept until the process ends. Every front end and
// every batch of the process share it.

#include "journal/journal.h"

#include <memory>

namespace yejian::app {

// None only when there is no folder to keep it in at all (no HOME anywhere).
std::shared_ptr<journal::Journal> program_journal();

} // namespace yejian::app
