#pragma once
// What a batch works through, taken as data when it starts: the rows (list position, path,
// board), the pause between two rows and every time limit the batch keeps (how long a step may
// take on the wire, how long a network outage is waited for). The rows cannot change while a
// batch runs, so a front end hands them over once instead of being asked for each one. The time
// limits are data too, so a test can make them short instead of sitting through them.

#include "journal/journal_records.h"
#include "web/exchange.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace yejian::app {

// Where a row starts: a row taken up from an earlier batch starts after what that batch
// certainly made (its file id, or its pin), so nothing is made twice.
enum class RowStart { upload, create_pin, set_source };

struct BatchRow {
    int position = 0;          // the row's place in the front end's list, counted from 0
    std::string path;
    std::int64_t board_id = -1; // -1: no board was selected when the file was listed
    std::string board_title;   // for the user and for reports; the requests carry the id only
    RowStart start = RowStart::upload;
    std::int64_t file_id = 0;  // the earlier upload's, for RowStart::create_pin
    std::string pin_id;        // the earlier pin's, for RowStart::set_source
    std::string content_sha256; // of the earlier upload's file, when it is known
    // The earlier batch's row this one takes up: claimed when this batch begins in the journal.
    std::optional<journal::RowKey> takes_up;
};

// A row that takes up an earlier batch's row, starting where its recovery says.
BatchRow row_taking_up(const journal::RowRecord& earlier, int position);

// How long the batch waits for the network when a step could not reach the service at all
// (nothing was sent): the waits between tries in order, then `then_every` until `give_up_after`
// has passed since the first failed try.
struct NetworkWaits {
    std::vector<std::chrono::milliseconds> first = {std::chrono::seconds(5), std::chrono::seconds(15),
                                                    std::chrono::seconds(60)};
    std::chrono::milliseconds then_every = std::chrono::minutes(5);
    std::chrono::milliseconds give_up_after = std::chrono::minutes(30);
    // A busy service (429, or 503 where that made nothing) is waited for as long as it asks in
    // Retry-After, or `first_busy_wait` doubled for each refusal in a row when it does not say;
    // never longer than `longest_busy_wait` at a time, and without end while it stays busy.
    std::chrono::milliseconds first_busy_wait = std::chrono::seconds(60);
    std::chrono::milliseconds longest_busy_wait = std::chrono::minutes(30);

    // The wait before try `retry` + 2 (retry counts from 0).
    std::chrono::milliseconds wait_before_retry(std::size_t retry) const
    {
        return retry < first.size() ? first[retry] : then_every;
    }
};

// How long one step may take on the wire. The upload keeps a request's own limits (60 s to
// resolve and 60 s to connect, 30 s without a byte moving either way), as a large file on a slow
// line needs them; the pin creation and the source link are small forms, given 15 s for every
// phase. Every step must also be over within `deadline`, and an upload within as long again as
// its size takes at 16 KiB/s.
struct StepTimeouts {
    web::Timeouts upload;
    web::Timeouts form = {15000, 15000, 15000, 15000};
    std::chrono::milliseconds deadline = std::chrono::seconds(60);
};

// The pause between two rows when the user does not choose one: the service's pace for an
// account, which the start button's captions promise.
inline constexpr std::int32_t default_pause_seconds = 20;

struct BatchPlan {
    std::vector<BatchRow> rows;
    std::int32_t pause_seconds = default_pause_seconds; // after every row but the last
    StepTimeouts step_timeouts;
    NetworkWaits network_waits;
    // Asked on the batch's thread when the service says the session is over: the cookie text of
    // a fresh session to send the step again with, or none to stop the batch in order (the row
    // "signed-out", the rest left for resume). Unset: the batch stops so at once.
    std::function<std::optional<std::string>()> sign_in_again;
};

} // namespace yejian::app
