#pragma once
// The outcome of one row of a batch: its mark, a stable reason code for reports and scripts,
// one line for the user that names the step that failed and the detail that explains it (the
// HTTP status, the service's own message, libcurl's words), the ids the service gave, and
// the times.
//
// Reason codes (their sentences and rules: row_reason.h):
//   pinned            the pin exists with its source link ("√")
//   file-unreadable   the file could not be read before it was sent; nothing was sent
//   file-changed      the file changed size or could not be read while it was being sent
//   upload-refused    the upload was answered with an error status or the service's message
//   no-file-id        the upload's answer held no file id
//   pin-refused       the pin creation was answered with an error status or a message
//   pin-unsure        the pin creation went out and no usable answer came back (the connection
//                     broke, the answer was late, too large, a server error or without a usable
//                     pin id): the pin may exist, so the row is sent again only on the user's word
//   edit-failed       setting the source link got an error status or an empty answer
//   unreachable       the service could not be reached, still after waiting for the network
//   timed-out         the service stopped answering (or taking the request) for too long, or
//                     the exchange outlasted its overall deadline
//   dropped           the connection broke during the exchange
//   answer-too-large  the answer passed the request's size limit (named in the sentence)
//   tls-failed        the certificate or the secure connection failed
//   request-failed    the exchange failed in another way (libcurl's words say how)
//   stopped           the program ended during the row
//   signed-out        the session was over and no fresh one came (the sign-in was cancelled
//                     or not possible); nothing was made by the step, and the batch stopped
//   journal-failed    the upload journal could no longer record the batch, which stopped

#include "app/row_reason.h"
#include "web/exchange.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace yejian::app {

using WallClock = std::chrono::system_clock;

// One row's result, as the engine gives it to every observer and as a front end rebuilds it
// from the journal.
struct RowOutcome {
    bool pinned = false; // "√"; every other outcome is "×"
    Reason reason = Reason::unknown;
    std::string unknown_code; // the code as read, for Reason::unknown
    Wording sentence;
    RowStep step = RowStep::upload; // where the row ended
    std::int64_t file_id = 0;
    std::string pin_id;
    std::string content_sha256; // of what the upload sent, once it was answered
    WallClock::time_point started;
    WallClock::time_point finished;

    // The stable code: reason_code, or the unknown code as it was read.
    std::string code() const;
};
// The mark of an outcome: "√" or "×".
std::string_view mark_of(const RowOutcome& outcome);

// The pin's page at the service: "http://" + host + "/pins/" + id + "/".
std::string pin_address(std::string_view pin_id);

// Why a file could not be read before it was sent.
enum class FileProblem { none, empty_path, missing, not_regular, unreadable };

// What the answer to a step said, as the batch read it.
struct StepAnswer {
    web::Response response;  // transport, status, body
    std::string service_msg; // the "msg" of a JSON answer, when it has one
};

// The pieces of an outcome; the batch fills in the ids and times.
struct Verdict {
    Reason reason = Reason::unknown;
    Wording sentence;
};

// A file that could not be read before its upload.
Verdict file_verdict(FileProblem problem, std::string_view system_words = {});

// A step whose exchange did not complete. `waited` is how long the batch waited for the
// network before it gave up (only for failures where nothing was sent).
Verdict transport_verdict(RowStep step, const web::Response& response,
                          std::chrono::milliseconds waited = std::chrono::milliseconds(0));

// A step that completed but did not give what the row needs: the upload no file id, the pin
// creation no plain pin id, the edit an empty answer.
Verdict refusal_verdict(RowStep step, const StepAnswer& answer);

// The pin creation went out and its answer cannot say whether a pin was made. `detail` is the
// transport's or the answer's own words.
Verdict pin_unsure_verdict(const StepAnswer& answer);

// The session was over at `step` and no fresh one came. `why` says why not, when known.
Verdict signed_out_verdict(RowStep step, std::string_view why = {});

// The batch stopped because the journal could no longer record it.
Verdict journal_failed_verdict(std::string_view why);

// Text from outside made fit for one line of a sentence: control characters (and the Unicode
// line and paragraph separators) become blanks,
// runs of blanks one blank, and the text is cut (on a character boundary) after `limit` bytes.
std::string one_line(std::string_view text, std::size_t limit = 200);

} // namespace yejian::app
