/*
 * Turns row states and batch endings into the texts kept on disk, reads from a row's stored facts
 * what may be sent again, and tells whether a saved content check still fits a file's stat.
 */
#include "journal/journal_records.h"

namespace yejian::journal {

std::string_view state_name(RowState state)
{
    switch (state) {
    case RowState::waiting: return "waiting";
    case RowState::sending: return "sending";
    case RowState::uploaded: return "uploaded";
    case RowState::pinning: return "pinning";
    case RowState::linking: return "linking";
    case RowState::done: return "done";
    case RowState::failed: return "failed";
    }
    // A value outside the enum gives the same text state_of falls back to.
    return "failed";
}

// A failed row is judged by what it carried: a known pin id means set_source, "pin-unsure" unsure,
// a refused pin with a file id create_pin (file 55, "pin-refused"), anything else whole.
Recovery recovery_of(const RowRecord& row)
{
    switch (row.state) {
    case RowState::done: return Recovery::none;
    case RowState::waiting:
    case RowState::sending: return Recovery::whole;
    case RowState::uploaded: return row.file_id ? Recovery::create_pin : Recovery::whole;
    case RowState::pinning: return Recovery::unsure;
    case RowState::linking: return row.pin_id ? Recovery::set_source : Recovery::unsure;
    case RowState::failed: break;
    }
    if (row.pin_id)
        return Recovery::set_source;
    if (row.reason_code == pin_unsure_reason)
        return Recovery::unsure;
    // A refused pin creation made nothing; the file it named is still there to pin.
    if (row.file_id && row.reason_code == "pin-refused")
        return Recovery::create_pin;
    return Recovery::whole;
}

bool content_check_holds(const ContentCheck& check, const FileStamp& now)
{
    // Strict comparisons: with checked_ns 1000, a modified_ns of 1000 already fails the check.
    return check.stamp == now && now.modified_ns < check.checked_ns && now.changed_ns < check.checked_ns;
}

std::string_view ending_name(BatchEnding ending)
{
    return ending == BatchEnding::finished ? "finished" : "stopped";
}

} // namespace yejian::journal
