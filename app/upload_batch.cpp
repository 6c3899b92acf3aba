#include "app/upload_batch.h"

#include "app/multipart_file_source.h"
#include "app/pacing_wait.h"
#include "app/pin_description.h"
#include "app/service_answers.h"
#include "app/service_constants.h"
#include "app/upload_requests.h"
#include "platform/shutdown.h"
#include "text/code_pages.h"
#include "text/json_object.h"
#include "web/answer_text.h"
#include "web/web_access.h"

#include <algorithm>
#include <optional>

namespace yejian::app {
namespace {

using std::chrono::milliseconds;

// One row's work: its three steps over the session's cookies, each answer read by the batch's
// one JsonObject.
class RowRun {
public:
    RowRun(const BatchPlan& plan, std::size_t index, std::string& cookies, text::JsonObject& json,
           BatchObserver& observer)
        : plan_(plan), index_(index), row_(plan.rows[index]), cookies_(cookies), json_(json), observer_(observer)
    {
    }

    RowOutcome run()
    {
        outcome_.started = WallClock::now();
        upload_and_pin();
        outcome_.finished = WallClock::now();
        return outcome_;
    }

private:
    void upload_and_pin()
    {
        const std::string name8 = text::ansi_to_utf8(pin_description(row_.path));
        if (row_.start == RowStart::set_source) {
            outcome_.file_id = row_.file_id;
            outcome_.pin_id = row_.pin_id;
            outcome_.content_sha256 = row_.content_sha256;
            // The new row says at once that its pin exists, before its only request goes out.
            observer_.row_progressed(index_, row_, {RowProgress::Event::pinned, outcome_.file_id, outcome_.pin_id,
                                                    outcome_.content_sha256});
            return set_source(name8);
        }
        if (row_.start == RowStart::create_pin) {
            outcome_.file_id = row_.file_id;
            outcome_.content_sha256 = row_.content_sha256;
            const PinMade made = create_pin(name8);
            if (made == PinMade::yes)
                return set_source(name8);
            // A refusal in so many words made nothing: the recorded file may be gone from the
            // service, so the file goes up again and a pin is asked for once more.
            if (made == PinMade::no || outcome_.reason != Reason::pin_refused)
                return;
            outcome_ = RowOutcome{};
            outcome_.started = WallClock::now();
        }
        if (!upload(name8))
            return;
        if (create_pin(name8) == PinMade::yes)
            set_source(name8);
    }

    // The file goes up; true with the file id in the outcome. The file is read as it is sent;
    // one that cannot be read is a failed row and nothing is sent for it.
    bool upload(const std::string& name8)
    {
        outcome_.step = RowStep::upload;
        MultipartFileSource::Opened file = MultipartFileSource::open(name8, std::filesystem::path(row_.path));
        if (!file.source) {
            fail(file_verdict(file.problem, file.system_words));
            return false;
        }
        web::WebCall upload;
        upload.url = service_origin() + "/upload/";
        upload.method = "POST";
        upload.headers = upload_headers(row_.board_id);
        upload.body_source = file.source.get();
        upload.answer_limit = step_answer_limit;
        upload.timeouts = plan_.step_timeouts.upload;
        upload.deadline_ms = web::default_deadline_ms(upload, deadline_ms());
        const StepAnswer uploaded = send(upload);
        if (!uploaded.response.completed())
            return false;
        outcome_.file_id = whole_number_toward_zero(json_.get_number("id"));
        if (outcome_.file_id < 1) {
            fail(refusal_verdict(RowStep::upload, uploaded));
            return false;
        }
        outcome_.content_sha256 = file.source->content_sha256();
        observer_.row_progressed(index_, row_,
                                 {RowProgress::Event::uploaded, outcome_.file_id, {}, outcome_.content_sha256});
        return true;
    }

    // yes: the pin id is in the outcome; no: the row failed and a pin may exist or the batch
    // stopped; refused: the service said no in so many words (reason "pin-refused").
    enum class PinMade { yes, no, refused };

    PinMade create_pin(const std::string& name8)
    {
        outcome_.step = RowStep::create_pin;
        // Told before the request goes out: from here on a pin may exist.
        if (!stopping())
            observer_.row_progressed(index_, row_,
                                     {RowProgress::Event::pinning, outcome_.file_id, {}, outcome_.content_sha256});
        const std::string pin_body = pin_form(row_.board_id, name8, outcome_.file_id);
        web::WebCall create;
        create.url = service_origin() + "/pins/";
        create.method = "POST";
        create.body = pin_body;
        create.answer_limit = step_answer_limit;
        create.timeouts = plan_.step_timeouts.form;
        create.deadline_ms = deadline_ms();
        const StepAnswer created = send(create);
        if (!created.response.completed()) {
            // A pin creation that went out and broke off may have made the pin.
            if (!ended_in_order() && !web::nothing_was_sent(created.response.transport))
                fail(pin_unsure_verdict(created));
            return PinMade::no;
        }
        const std::string pin_id = json_.get_text("pin.pin_id");
        // Without a plain pin id there is no pin to edit, and the id must not shape the address
        // or a header line of the edit.
        if (!is_plain_token(pin_id)) {
            fail(refusal_verdict(RowStep::create_pin, created));
            return outcome_.reason == Reason::pin_refused ? PinMade::refused : PinMade::no;
        }
        outcome_.pin_id = pin_id;
        observer_.row_progressed(index_, row_,
                                 {RowProgress::Event::pinned, outcome_.file_id, pin_id, outcome_.content_sha256});
        return PinMade::yes;
    }

    // The pin's source link; the row is "√" only when the service took it (a success status
    // and an answer).
    void set_source(const std::string& name8)
    {
        outcome_.step = RowStep::set_source;
        const std::string& pin_id = outcome_.pin_id;
        const std::string edit_body = edit_form(row_.board_id, name8, service::default_source_link);
        web::WebCall edit;
        edit.url = service_origin() + "/pins/" + pin_id + "/";
        edit.method = "POST";
        edit.headers = edit_headers(pin_id);
        edit.body = edit_body;
        edit.answer_limit = step_answer_limit;
        edit.timeouts = plan_.step_timeouts.form;
        edit.deadline_ms = deadline_ms();
        const StepAnswer edited = send(edit, /*read_json=*/false);
        if (!edited.response.completed())
            return;
        const long status = edited.response.status;
        if (status < 200 || status > 299 || web::answer_text_of(edited.response.body).empty())
            return fail(refusal_verdict(RowStep::set_source, edited));

        outcome_.pinned = true;
        SentenceParts parts;
        parts.reason = Reason::pinned;
        parts.address = pin_address(pin_id);
        outcome_.reason = Reason::pinned;
        outcome_.sentence = wording_of(parts);
    }

    // The plan's deadline in the int milliseconds a call takes; 0 leaves the call's default.
    int deadline_ms() const
    {
        const auto ms = plan_.step_timeouts.deadline.count();
        return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 2147483647));
    }

    bool stopping() const { return platform::shutdown_begun() || !observer_.halt_reason().empty(); }

    // The row ended because the batch stops, before its step could make anything.
    bool ended_in_order() const
    {
        return cuts_batch(outcome_.reason);
    }

    // A pin creation the service turned away made nothing: the journal goes back to the upload
    // (so a resume pins the file instead of calling it unsure), and forward again just before
    // the creation goes out once more.
    void tell_pin_creation(RowProgress::Event event)
    {
        if (outcome_.step == RowStep::create_pin)
            observer_.row_progressed(index_, row_, {event, outcome_.file_id, {}, outcome_.content_sha256});
    }

    // The session is over: a fresh one from the plan's sign-in, or the row ends "signed-out".
    // A step still turned away after two fresh sessions is not one a new sign-in helps.
    bool renew_session(int& fresh_sessions)
    {
        // A journal that can no longer record ends the row at the loop's top, as before any request.
        if (!observer_.halt_reason().empty())
            return true;
        std::optional<std::string> fresh;
        if (plan_.sign_in_again && fresh_sessions < 2 && !platform::shutdown_begun())
            fresh = plan_.sign_in_again();
        if (platform::shutdown_begun()) {
            fail(transport_verdict(outcome_.step, web::Response{web::Transport::stopped}));
            return false;
        }
        if (!fresh) {
            fail(signed_out_verdict(outcome_.step, fresh_sessions >= 2 ? "重新登录后服务器仍要求登录" : ""));
            return false;
        }
        ++fresh_sessions;
        cookies_ = std::move(*fresh);
        return true;
    }

    // Waits as a busy service asks; false when the program ended meanwhile.
    bool wait_while_busy(const web::Response& response, std::size_t& refusals,
                         std::optional<WallClock::time_point>& since)
    {
        std::optional<std::chrono::seconds> asked;
        for (const web::HeaderLine& line : response.headers) {
            std::string name = line.name;
            for (char& c : name)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (name == "retry-after")
                asked = retry_after_of(line.value, WallClock::now());
        }
        const milliseconds pause = busy_wait(plan_.network_waits, refusals++, asked);
        if (!since)
            since = WallClock::now();
        const std::string msg = one_line(json_.get_text("msg"));
        observer_.waiting_for_network(
            index_, row_,
            NetworkWait{outcome_.step, *since, WallClock::now() + std::chrono::duration_cast<WallClock::duration>(pause),
                        "HTTP " + std::to_string(response.status) + (msg.empty() ? "" : " " + msg), true});
        return platform::sleep_unless_shutdown(pause);
    }

    // Sends one step, waiting for the network while nothing reaches the service. A transport
    // failure becomes the row's outcome; a completed answer is parsed into the JsonObject.
    StepAnswer send(const web::WebCall& call, bool read_json = true)
    {
        const NetworkWaits& waits = plan_.network_waits;
        std::optional<std::chrono::steady_clock::time_point> first_failure;
        WallClock::time_point since;
        std::size_t refusals = 0; // busy answers to this step so far
        std::optional<WallClock::time_point> busy_since;
        int fresh_sessions = 0;
        std::size_t retry = 0; // network waits since the last answer
        for (;;) {
            StepAnswer answer;
            // No request goes out that the journal could not record.
            if (const std::string halt = observer_.halt_reason(); !halt.empty()) {
                answer.response.transport = web::Transport::stopped;
                fail(journal_failed_verdict(halt));
                return answer;
            }
            // Once the program is ending no new request goes out.
            if (platform::shutdown_begun())
                answer.response.transport = web::Transport::stopped;
            else
                answer.response = web::web_exchange(call, &cookies_);
            if (!answer.response.completed() && platform::shutdown_begun())
                answer.response.transport = web::Transport::stopped;
            const web::Transport transport = answer.response.transport;
            if (!web::nothing_was_sent(transport)) {
                if (!answer.response.completed()) {
                    fail(transport_verdict(outcome_.step, answer.response));
                    return answer;
                }
                // Every answer is read for what it says of the service and the session; the
                // source link's own result is its status and text alone.
                json_.parse(web::answer_text_of(answer.response.body));
                const std::string msg = json_.get_text("msg");
                if (read_json)
                    answer.service_msg = msg;
                const long status = answer.response.status;
                // An answer came: a later outage is waited for from its own start.
                first_failure.reset();
                retry = 0;
                if (is_busy(outcome_.step, status)) {
                    tell_pin_creation(RowProgress::Event::uploaded);
                    if (!wait_while_busy(answer.response, refusals, busy_since)) {
                        answer.response.transport = web::Transport::stopped;
                        fail(transport_verdict(outcome_.step, answer.response));
                        return answer;
                    }
                    tell_pin_creation(RowProgress::Event::pinning);
                    continue;
                }
                const std::optional<double> err =
                    json_.has_member("err") ? std::optional<double>(json_.get_number("err")) : std::nullopt;
                if (is_signed_out(status, err, msg)) {
                    tell_pin_creation(RowProgress::Event::uploaded);
                    if (!renew_session(fresh_sessions)) {
                        answer.response.transport = web::Transport::stopped;
                        return answer;
                    }
                    tell_pin_creation(RowProgress::Event::pinning);
                    continue;
                }
                return answer;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!first_failure) {
                first_failure = now;
                since = WallClock::now();
            }
            const auto waited = std::chrono::duration_cast<milliseconds>(now - *first_failure);
            const milliseconds left = waits.give_up_after - waited;
            if (left <= milliseconds(0)) {
                fail(transport_verdict(outcome_.step, answer.response, waited));
                return answer;
            }
            const milliseconds pause = std::min(waits.wait_before_retry(retry++), left);
            observer_.waiting_for_network(
                index_, row_,
                NetworkWait{outcome_.step, since, WallClock::now() + std::chrono::duration_cast<WallClock::duration>(pause),
                            answer.response.error});
            if (!platform::sleep_unless_shutdown(pause)) {
                answer.response.transport = web::Transport::stopped;
                fail(transport_verdict(outcome_.step, answer.response));
                return answer;
            }
        }
    }

    void fail(Verdict verdict)
    {
        outcome_.pinned = false;
        outcome_.reason = verdict.reason;
        outcome_.sentence = std::move(verdict.sentence);
    }

    const BatchPlan& plan_;
    std::size_t index_;
    const BatchRow& row_;
    std::string& cookies_;
    text::JsonObject& json_;
    BatchObserver& observer_;
    RowOutcome outcome_;
};

} // namespace

BatchEnd run_batch(const BatchPlan& plan, std::string& session_cookies, BatchObserver& observer)
{
    text::JsonObject json; // one per batch: its engine starts once, not once per answer
    json.init();

    observer.batch_started(plan);
    std::size_t done = 0;
    bool halted = false;
    for (std::size_t index = 0; index < plan.rows.size() && !platform::shutdown_begun(); ++index) {
        observer.row_started(index, plan.rows[index]);
        const RowOutcome outcome = RowRun(plan, index, session_cookies, json, observer).run();
        observer.row_finished(index, plan.rows[index], outcome);
        if (outcome.reason == Reason::journal_failed) {
            halted = true;
            break;
        }
        if (cuts_batch(outcome.reason))
            break;
        ++done;
        // No pause follows the last row.
        if (index + 1 < plan.rows.size())
            pacing_wait(plan.pause_seconds, seconds);
    }
    json.destroy();

    const BatchEnd how = halted                       ? BatchEnd::halted
                         : done == plan.rows.size() ? BatchEnd::finished
                                                    : BatchEnd::stopped;
    observer.batch_ended(how);
    return how;
}

} // namespace yejian::app
