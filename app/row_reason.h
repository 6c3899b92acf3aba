#pragma once
// Why a row ended as it did, and how that is said. Every reason is a value of Reason; one table
// (row_reason.cpp) gives each its stable code (the word the journal, JSON, CSV and the manual
// carry — a code never changes once released), its sentence in Chinese (the windows show it) and
// in English (the terminal program in an English run), whether the row may be sent again, and
// whether it cuts the batch short. JSON carries the code itself. Code strings appear only where a reason leaves or enters the
// program; inside, reasons are compared as values.
//
// A sentence pattern names its pieces in braces; sentence_of fills them in for one language:
//   {at}      the step as a sentence opens with it: "上传时", "建 pin 时" / "upload: "
//   {step}    the step's name: "上传", "建 pin", "设置来源" / "upload", "pin creation", "source link"
//   {detail}  the variant of the reason (its own small pattern), e.g. which time limit passed
//   {words}   outside words (libcurl's, the system's, a journal's): "：words" / ": words", or nothing
//   {msg}     the service's message, as {words}
//   {http}    the HTTP status: "（HTTP 400）" / " (HTTP 400)", or nothing without one
//   {waited}  how long the batch waited for the network: "3 分钟", "45 秒" / "3 min", "45 s"
//   {limit}   an answer size limit: "32 MiB", "1000 字节" / "1000 bytes"
//   {address} the pin's page
// Outside text is made one line (one_line) before it goes in.

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace yejian::app {

enum class Reason {
    pinned,
    file_unreadable,
    file_changed,
    upload_refused,
    no_file_id,
    pin_refused,
    pin_unsure,
    edit_failed,
    unreachable,
    timed_out,
    dropped,
    answer_too_large,
    tls_failed,
    request_failed,
    stopped,
    signed_out,
    journal_failed,
    unknown, // a code this program does not know, read from a journal another version wrote
};
inline constexpr std::size_t reason_count = static_cast<std::size_t>(Reason::unknown) + 1;

// What the user may do with a row that ended so.
enum class Retry {
    no,           // nothing is left to send (the pin exists)
    yes,          // nothing that could be made twice exists: the row may go again
    on_user_word, // the pin may exist: the row goes again only when the user says so
};

enum class Language { chinese, english };

struct ReasonEntry {
    Reason reason;
    std::string_view code;
    std::string_view chinese;
    std::string_view english;
    Retry retry;
    bool cuts_batch;
    // The English sentence without its pieces, for a row read back from the journal, which
    // keeps only the Chinese sentence the user was shown.
    std::string_view english_summary; // the batch stopped at this row; the row keeps the state of its last step
};

// The table, in the order of Reason.
const std::array<ReasonEntry, reason_count>& reason_table();
const ReasonEntry& entry_of(Reason reason);

std::string_view reason_code(Reason reason);
// The reason a code names; Reason::unknown for any other text (which the caller keeps).
Reason reason_of(std::string_view code);

inline bool cuts_batch(Reason reason) { return entry_of(reason).cuts_batch; }

// The three requests of a row, in order; a failure names the one it came from.
enum class RowStep { upload, create_pin, set_source };

// The step's name: "上传", "建 pin", "设置来源" / "upload", "pin creation", "source link".
std::string_view step_name(RowStep step, Language language = Language::chinese);

// The variants a reason's {detail} takes; each has its own pattern in both languages.
enum class Detail {
    none,
    empty_path,
    missing,
    not_regular,
    cannot_open,
    unknown_cause,
    send_stalled,
    answer_late,
    deadline_passed,
    refused,       // a refusal by the service: "被服务器拒绝" + its message and status
    empty_answer,  // an answer with nothing in it
    service_error, // a server error while the pin was made
    no_pin_id,     // the pin creation's answer without a usable pin id
    transport,     // pin-unsure after a failed exchange: the exchange's own reason
};

// The pieces a sentence is filled with.
struct SentenceParts {
    Reason reason = Reason::unknown;
    Detail detail = Detail::none;
    Reason transport_reason = Reason::unknown; // for Detail::transport
    Detail transport_detail = Detail::none;
    RowStep step = RowStep::upload;
    std::string words;   // outside words, already one line
    std::string msg;     // the service's message, already one line
    long status = 0;     // HTTP status; 0 none
    std::chrono::milliseconds waited{0};
    std::size_t limit = 0;
    std::string address;
};

std::string sentence_of(const SentenceParts& parts, Language language);

// A sentence in both languages, made once when the row ends: the window shows the Chinese one
// (and the journal keeps it), the terminal program the one of its run.
struct Wording {
    std::string chinese;
    std::string english;
    const std::string& in(Language language) const { return language == Language::chinese ? chinese : english; }
    bool operator==(const Wording&) const = default;
};
Wording wording_of(const SentenceParts& parts);

} // namespace yejian::app
