#pragma once
// The plain values the upload journal takes and gives. They know nothing of the batch engine or
// of any window: a front end copies its rows into NewRow and reads RowRecord back. Times are
// Unix milliseconds (UTC); ids of the service are 64-bit. A field that may be absent is an
// optional, never an empty text or a zero standing for "none".

#include "journal/process_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yejian::journal {

using BatchId = std::int64_t;     // shown to users as "batch N"
using UnixMillis = std::int64_t;

// A row goes waiting → sending (its upload may be on the wire) → uploaded (the file id is known,
// no pin asked for yet) → pinning (the pin creation may be on the wire) → linking (the pin id is
// known, its source link not yet set) → done; or failed at any step. Each state is on disk before
// the request that follows it goes out, so after a crash the state says exactly what may exist.
enum class RowState { waiting, sending, uploaded, pinning, linking, done, failed };
enum class BatchEnding { finished, stopped };

// What a batch is now. A batch without an end is running while the process that began it is
// alive, and cut off once that process is gone (or was never known).
enum class BatchStatus { running, cut_off, finished, stopped };

// "waiting", "sending", "uploaded", "pinning", "linking", "done", "failed"
std::string_view state_name(RowState state);
std::string_view ending_name(BatchEnding ending);     // "finished", "stopped"

// A row names itself within the journal by its batch and its index in that batch.
struct RowKey {
    BatchId batch = 0;
    std::int64_t index = 0;
    bool operator==(const RowKey&) const = default;
};

// What a row's steps have given so far.
struct StepFacts {
    std::optional<std::int64_t> file_id;
    std::optional<std::string> pin_id;
    std::optional<std::string> content_sha256;
};

// One row of a batch as the batch begins. Its index in the batch is its place in the list
// given to begin_batch; `position` is the row number the front end shows, which a retry batch
// need not keep contiguous.
// A row taken up from an earlier batch (resumed or retried) names that row in `takes_up`: the
// earlier row is claimed (settled) in the same transaction the new batch begins in, and a row
// another program claimed first is left out of the new batch.
struct NewRow {
    std::int64_t position = 0;
    std::string path;
    std::int64_t board_id = 0;
    std::string board_title;
    std::optional<RowKey> takes_up;
    // Where the row starts: `waiting`, or for a row taken up after its upload or its pin,
    // `uploaded` or `linking` with what the earlier row made, so that the new row says from
    // its first moment what exists.
    RowState state = RowState::waiting;
    StepFacts facts;
};

// What the journal records when a row ends (the engine's outcome as the journal keeps it).
struct RowEnd {
    enum class Result { done, failed };
    Result result = Result::failed;
    std::optional<std::string> reason_code;   // a stable code of the caller's
    std::optional<std::string> reason;        // the sentence the user was shown
    std::optional<std::int64_t> file_id;
    std::optional<std::string> pin_id;
    UnixMillis started = 0;
    UnixMillis finished = 0;
    std::optional<std::string> content_sha256; // of the bytes the upload sent, in hex
};

struct RowRecord {
    RowKey key;
    std::int64_t position = 0;
    std::string path;
    std::optional<std::int64_t> file_size;        // when the batch began; none: no such file
    std::optional<UnixMillis> file_modified;
    std::int64_t board_id = 0;
    std::string board_title;
    RowState state = RowState::waiting;
    std::optional<std::string> reason_code;
    std::optional<std::string> reason;
    std::optional<std::int64_t> file_id;
    std::optional<std::string> pin_id;
    std::optional<std::string> content_sha256;   // hex, once the upload was answered
    std::optional<UnixMillis> started;
    std::optional<UnixMillis> finished;
    bool settled = false;                         // taken back or given up; never offered again
    bool operator==(const RowRecord&) const = default;
};

// What may be sent again for a row that did not end done, read from its state alone:
//   none        the row is done (or nothing is left to do)
//   whole       nothing of it can exist, or only a file without a pin (harmless): send it all
//   create_pin  the file id is known and no pin creation went out: make the pin of that file
//   set_source  the pin exists (its id is known): only its source link is left
//   unsure      a pin creation went out and no usable answer came: the pin may exist, and it
//               is sent again only on the user's explicit word
enum class Recovery { none, whole, create_pin, set_source, unsure };
Recovery recovery_of(const RowRecord& row);
// The reason code of a row whose pin creation went out without a usable answer.
inline constexpr std::string_view pin_unsure_reason = "pin-unsure";

// The facts of a file's stat that change whenever its content may have: which file it is
// (device and inode), its size, and its modification and status-change times in nanoseconds.
// The status-change time cannot be set back by a program, so content written with the size and
// the modification time put back still shows.
struct FileStamp {
    std::int64_t device = 0;
    std::int64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// What a file was found to be when it was last read: an image or not, and its SHA-256 when one
// was computed; with its stamp then and the moment (Unix nanoseconds, on the clock the file
// system stamps files with) the check began.
struct ContentCheck {
    std::string path;
    FileStamp stamp;
    bool image = false;
    std::optional<std::string> content_sha256;
    std::int64_t checked_ns = 0;
    bool operator==(const ContentCheck&) const = default;
};

// Whether `check` still tells what the file is when its stat now gives `now`: every fact the
// same, and the file last changed strictly before the check began. A file written again within
// the same tick of the file system's clock as it was read keeps its stamp ("racily clean"), so
// a check whose file changed in the moment it began proves nothing and the file is read again.
bool content_check_holds(const ContentCheck& check, const FileStamp& now);

// One file already pinned on a board: what the "already pinned" check compares and points to.
struct PinnedFile {
    RowKey key;
    std::string content_sha256;
    std::string pin_id;
};

struct BatchRecord {
    BatchId id = 0;
    std::string account;                          // the account's URL name
    UnixMillis started = 0;
    std::optional<UnixMillis> ended;
    std::optional<BatchEnding> ending;
    std::optional<ProcessIdentity> owner;         // none for batches of the first file version
    BatchStatus status = BatchStatus::running;
    bool operator==(const BatchRecord&) const = default;
};

struct RowCounts {
    std::int64_t waiting = 0;
    std::int64_t sending = 0;
    std::int64_t done = 0;
    std::int64_t failed = 0;
    std::int64_t total() const { return waiting + sending + done + failed; }
    bool operator==(const RowCounts&) const = default;
};

struct BatchSummary {
    BatchRecord batch;
    RowCounts rows;
};

} // namespace yejian::journal
