#include "app/row_outcome.h"

#include "app/service_constants.h"
#include "text/utf8.h"

namespace yejian::app {
namespace {

using web::Transport;

// Any 2xx status counts as success.
bool is_success_status(long status) { return status >= 200 && status <= 299; }

Verdict verdict_of(const SentenceParts& parts) { return {parts.reason, wording_of(parts)}; }

SentenceParts parts_of(Reason reason, Detail detail = Detail::none)
{
    SentenceParts parts;
    parts.reason = reason;
    parts.detail = detail;
    return parts;
}

// The reason and detail of an exchange that did not complete.
SentenceParts transport_parts(RowStep step, const web::Response& response, std::chrono::milliseconds waited)
{
    SentenceParts parts;
    parts.step = step;
    parts.words = one_line(response.error);
    parts.waited = waited;
    // Each transport failure kind picks a reason, and the timeouts and the size limit add a
    // detail. response.error is always kept as one line of words.
    switch (response.transport) {
    case Transport::unresolved:
    case Transport::refused:
    case Transport::connect_timed_out: parts.reason = Reason::unreachable; break;
    case Transport::send_stalled: parts.reason = Reason::timed_out; parts.detail = Detail::send_stalled; break;
    case Transport::receive_stalled: parts.reason = Reason::timed_out; parts.detail = Detail::answer_late; break;
    case Transport::deadline_passed: parts.reason = Reason::timed_out; parts.detail = Detail::deadline_passed; break;
    case Transport::dropped: parts.reason = Reason::dropped; break;
    case Transport::answer_too_large:
        parts.reason = Reason::answer_too_large;
        // An answer limit of 0 stands for the default, so the sentence names
        // web::default_answer_limit instead.
        parts.limit = response.answer_limit ? response.answer_limit : web::default_answer_limit;
        break;
    case Transport::tls_failed: parts.reason = Reason::tls_failed; break;
    // A body source that failed mid-send, as MultipartFileSource::read does when the file's size
    // changes, is reported as file_changed.
    case Transport::body_unreadable: parts.reason = Reason::file_changed; break;
    case Transport::stopped: parts.reason = Reason::stopped; break;
    // A transport of completed reaching this switch falls under request_failed, like failed.
    case Transport::completed:
    case Transport::failed: parts.reason = Reason::request_failed; break;
    }
    return parts;
}

} // namespace

std::string RowOutcome::code() const
{
    // Only an unknown reason that carries a raw code returns that raw code; every other case
    // returns reason_code of the reason.
    return reason == Reason::unknown && !unknown_code.empty() ? unknown_code : std::string(reason_code(reason));
}

std::string_view mark_of(const RowOutcome& outcome) { return outcome.pinned ? "√" : "×"; }

std::string pin_address(std::string_view pin_id)
{
    return std::string("http://") + service::host + "/pins/" + std::string(pin_id) + "/";
}

std::string one_line(std::string_view text, std::size_t limit)
{
    std::string line;
    // blank adds at most one space and never at the start, so runs of blanks collapse and leading
    // blanks vanish.
    const auto blank = [&line] {
        if (!line.empty() && line.back() != ' ')
            line += ' ';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Past the end, next reads 0, so a multi-byte sequence cut off at the end of the text
        // matches no case and is copied as it stands.
        const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        // ASCII controls, the C1 controls (U+0080..U+009F) and the line and paragraph separators
        // (U+2028, U+2029) would each break or hide part of the line.
        if (byte < 0x20 || byte == 0x7F || byte == ' ') {
            blank();
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            blank();
            i += 1;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            blank();
            i += 2;
        } else {
            line += text[i];
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    // The cut falls on a character boundary at or before limit bytes, and the three-byte "…" is
    // then appended, so the result can exceed limit by those bytes.
    if (line.size() > limit) {
        line.resize(text::utf8::boundary_at_or_before(line, limit));
        line += "…";
    }
    return line;
}

Verdict file_verdict(FileProblem problem, std::string_view system_words)
{
    switch (problem) {
    // FileProblem::none, like any unnamed value, falls through to an unknown-cause verdict.
    case FileProblem::none: break;
    case FileProblem::empty_path: return verdict_of(parts_of(Reason::file_unreadable, Detail::empty_path));
    case FileProblem::missing: return verdict_of(parts_of(Reason::file_unreadable, Detail::missing));
    case FileProblem::not_regular: return verdict_of(parts_of(Reason::file_unreadable, Detail::not_regular));
    // Only a failed open carries the system's words into the sentence.
    case FileProblem::unreadable: {
        SentenceParts parts = parts_of(Reason::file_unreadable, Detail::cannot_open);
        parts.words = one_line(system_words);
        return verdict_of(parts);
    }
    }
    return verdict_of(parts_of(Reason::file_unreadable, Detail::unknown_cause));
}

Verdict transport_verdict(RowStep step, const web::Response& response, std::chrono::milliseconds waited)
{
    return verdict_of(transport_parts(step, response, waited));
}

Verdict refusal_verdict(RowStep step, const StepAnswer& answer)
{
    const long status = answer.response.status;
    SentenceParts parts;
    parts.step = step;
    parts.msg = one_line(answer.service_msg);
    // A missing or negative status is stored as 0.
    parts.status = status > 0 ? status : 0;
    // An answer counts as a refusal when it is not 2xx or when it carries the service's message,
    // even on a 2xx status.
    const bool refused = !is_success_status(status) || !parts.msg.empty();
    switch (step) {
    case RowStep::upload:
        if (refused) {
            parts.reason = Reason::upload_refused;
            return verdict_of(parts);
        }
        // A clean 2xx answer with no message still gave the row no file id.
        parts.reason = Reason::no_file_id;
        return verdict_of(parts);
    case RowStep::create_pin:
        // Only a refusal made in so many words (a client error, or the service's message on a
        // success status) says no pin was made; anything else may follow a pin made.
        if ((status >= 400 && status <= 499) || (is_success_status(status) && !parts.msg.empty())) {
            parts.reason = Reason::pin_refused;
            return verdict_of(parts);
        }
        // A 5xx, a 3xx, or a 2xx without a message may follow a pin that was made, so the verdict
        // stays unsure.
        return pin_unsure_verdict(answer);
    case RowStep::set_source:
        break;
    }
    // For set_source, a 2xx answer here means the answer was empty; any other status is a refusal.
    parts.reason = Reason::edit_failed;
    parts.detail = is_success_status(status) ? Detail::empty_answer : Detail::refused;
    return verdict_of(parts);
}

Verdict pin_unsure_verdict(const StepAnswer& answer)
{
    SentenceParts parts;
    // When the exchange did not complete, the transport's own reason and detail are kept in
    // transport_reason and transport_detail. The outcome itself becomes pin_unsure with
    // Detail::transport, and the waited time is zero.
    if (!answer.response.completed()) {
        const SentenceParts failed = transport_parts(RowStep::create_pin, answer.response, std::chrono::milliseconds(0));
        parts = failed;
        parts.transport_reason = failed.reason;
        parts.transport_detail = failed.detail;
        parts.reason = Reason::pin_unsure;
        parts.detail = Detail::transport;
        return verdict_of(parts);
    }
    parts.reason = Reason::pin_unsure;
    parts.step = RowStep::create_pin;
    parts.status = answer.response.status > 0 ? answer.response.status : 0;
    // A non-2xx answer keeps the service's message as the detail. A 2xx answer could only have
    // lacked a usable pin id.
    if (!is_success_status(answer.response.status)) {
        parts.detail = Detail::service_error;
        parts.msg = one_line(answer.service_msg);
    } else {
        parts.detail = Detail::no_pin_id;
    }
    return verdict_of(parts);
}

Verdict signed_out_verdict(RowStep step, std::string_view why)
{
    SentenceParts parts = parts_of(Reason::signed_out);
    parts.step = step;
    // The cause is reduced to one line before it goes into the sentence, as in every verdict built
    // from outside text.
    parts.words = one_line(why);
    return verdict_of(parts);
}

Verdict journal_failed_verdict(std::string_view why)
{
    SentenceParts parts = parts_of(Reason::journal_failed);
    parts.words = one_line(why);
    return verdict_of(parts);
}

} // namespace yejian::app
