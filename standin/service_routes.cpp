#include "standin/service_routes.h"

#include "standin/digest.h"
#include "standin/form_fields.h"
#include "standin/json_text.h"
#include "standin/pages.h"
#include "standin/recording_server.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <algorithm>
#include <memory>

namespace yejian::standin {

namespace fs = std::filesystem;

namespace {

// Cap on a whole URL-encoded body; a longer body aborts the read and is answered with 400.
constexpr std::size_t form_body_limit = 1024 * 1024;
// Cap on the value of one multipart text field; file parts are not limited by it.
constexpr std::size_t form_field_limit = 64 * 1024;
constexpr const char* html_type = "text/html; charset=utf-8";
// Without a charset parameter the library compresses JSON answers for clients that accept
// gzip, as the real service does.
constexpr const char* json_type = "application/json";

// Wall-clock seconds, used for upload and pin timestamps shown to clients.
std::int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Monotonic nanoseconds, used for the refusal window so that clock changes cannot shorten or
// stretch it.
std::int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void answer_json(httplib::Response& response, int status, const Json& value)
{
    response.status = status;
    response.set_content(json_text(value), json_type);
}

// Refusals share one JSON shape: the status repeated as "err", plus a message.
void answer_refusal(httplib::Response& response, int status, const char* message)
{
    answer_json(response, status, Json{{"err", status}, {"msg", message}});
}

// Accepts only a string that `from_chars` consumes entirely. "42" gives 42 and "-5" gives -5,
// while "", "12a" and values beyond int64 give nullopt.
std::optional<std::int64_t> whole_number(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

// Walks every Cookie header and every ';'-separated entry, skipping leading spaces. For "a=1;
// sid=xyz" and name "sid" it returns "xyz". The first match wins, and an absent cookie gives "".
std::string cookie_value(const httplib::Request& request, std::string_view name)
{
    for (std::size_t i = 0; i < request.get_header_value_count("Cookie"); ++i) {
        std::string header = request.get_header_value("Cookie", i);
        std::size_t start = 0;
        while (start < header.size()) {
            std::size_t end = header.find(';', start);
            if (end == std::string::npos)
                end = header.size();
            std::string_view entry(header.data() + start, end - start);
            while (!entry.empty() && entry.front() == ' ')
                entry.remove_prefix(1);
            std::size_t equals = entry.find('=');
            if (equals != std::string_view::npos && entry.substr(0, equals) == name)
                return std::string(entry.substr(equals + 1));
            start = end + 1;
        }
    }
    return {};
}

// Uses `emplace` so that several Set-Cookie headers can stand side by side in one answer.
void add_cookie(httplib::Response& response, const std::string& cookie)
{
    response.headers.emplace("Set-Cookie", cookie);
}

Json file_json(const StoredFile& file)
{
    // The "key" is the first 24 hex characters of the file's SHA-256, so identical bytes share a
    // key.
    return Json{{"id", file.file_id}, {"bucket", "yejian-local"}, {"key", file.sha256.substr(0, 24)},
                {"type", file.content_type}, {"size", file.size}};
}

Json pin_json(const Pin& pin, const Account& account, const std::optional<StoredFile>& file)
{
    // An empty link is sent as null, and "updated_at" is the later of creation and last edit.
    return Json{{"pin_id", pin.pin_id},
                {"user_id", account.user_id},
                {"board_id", pin.board_id},
                {"file_id", pin.file_id},
                {"raw_text", pin.text},
                {"link", pin.link.empty() ? Json(nullptr) : Json(pin.link)},
                {"via", 1},
                {"created_at", pin.created_at},
                {"updated_at", std::max(pin.created_at, pin.edited_at)},
                {"file", file ? file_json(*file) : Json(nullptr)}};
}

} // namespace

// Holds one POST body once it has been read. `staged` names the temporary file holding the first
// "file" part.
struct ServiceRoutes::PostBody {
    FormFields form;
    std::vector<FilePartRecord> file_parts;
    std::optional<std::string> file_name; // of the part named "file"
    std::string file_content_type;
    fs::path staged;
    std::uint64_t file_size = 0;
    std::string file_sha256;

    PostBody() = default;
    // Not copyable, so the staged file is removed by exactly one destructor.
    PostBody(const PostBody&) = delete;
    PostBody& operator=(const PostBody&) = delete;
    ~PostBody()
    {
        std::error_code ignored;
        // `upload` clears `staged` after handing the file to the state, so only unclaimed staging
        // files are deleted here. Errors on removal are ignored.
        if (!staged.empty())
            fs::remove(staged, ignored);
    }
};

ServiceRoutes::ServiceRoutes(const AccountBook& accounts, ServiceState& state, FaultSwitches& faults,
                             bool accept_any_file)
    : accounts_(accounts), state_(state), faults_(faults), accept_any_file_(accept_any_file)
{
}

// Sets the flag under the same mutex the waiters use before waking them, so a waiter cannot miss
// it. From then on, every `wait_cancellably` returns at once.
void ServiceRoutes::cancel_delays()
{
    std::lock_guard lock(delay_mutex_);
    delays_cancelled_ = true;
    delay_end_.notify_all();
}

bool ServiceRoutes::refusing_connections() const
{
    // True while the deadline set by a refuse_after rule lies ahead on the steady clock.
    return steady_now_ns() < refuse_until_ns_.load();
}

void ServiceRoutes::wait_cancellably(std::int64_t milliseconds)
{
    std::unique_lock lock(delay_mutex_);
    // Returns after the given time or as soon as delays are cancelled, whichever comes first.
    delay_end_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return delays_cancelled_; });
}

void ServiceRoutes::install(httplib::Server& server)
{
    auto post = [this](const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader) { handle_post(request, response, reader); };
    server.Post("/auth/", post);
    server.Post("/upload/", post);
    server.Post("/pins/", post);
    // Pin ids of 1 to 18 digits, so that `whole_number` never sees a value beyond int64.
    server.Post(R"(/pins/(\d{1,18})/)", post);

    server.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
        if (apply_faults(request, response, std::nullopt, AnswerKind::html))
            return;
        response.set_content(overview_html(accounts_, state_), html_type);
        // The fault steps run in the same order as for POST: whole-answer faults first, then size,
        // then hostile headers or trickle, then faults after the answer.
        apply_huge(request, response, std::nullopt);
        apply_hostile_answer(request, response, std::nullopt);
        apply_after_faults(request, std::nullopt);
    });
    server.Get("/_standin/pins", [this](const httplib::Request& request, httplib::Response& response) {
        list_pins(request, response);
    });
    server.Get(R"(/files/(\d{1,18}))", [this](const httplib::Request& request, httplib::Response& response) {
        serve_file(request, response);
    });
    server.Get(R"(/([A-Za-z0-9_-]{1,64})/)", [this](const httplib::Request& request, httplib::Response& response) {
        user_page(request, response);
    });

    // Error answers the handlers did not fill get a small HTML page, as a web server would.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        // Leaves alone any error answer that a handler or fault already gave a body or a streamed
        // length, such as the 500 and 503 pages.
        if (!response.body.empty() || response.content_length_ != 0)
            return httplib::Server::HandlerResponse::Unhandled;
        const char* title = response.status == 404 ? "Not Found" : "Error";
        response.set_content(error_page_html(response.status, title, "叶笺 could not serve this address."),
                             html_type);
        return httplib::Server::HandlerResponse::Handled;
    }));
}

std::optional<std::string> ServiceRoutes::session_account(const httplib::Request& request) const
{
    return state_.session_account(cookie_value(request, "sid"));
}

// Also records the signed-in account's email on the current exchange for the request log, whether
// or not the route goes on to accept the session.
const Account* ServiceRoutes::signed_in_account(const httplib::Request& request) const
{
    std::optional<std::string> email = session_account(request);
    const Account* account = email ? accounts_.find_by_email(*email) : nullptr;
    if (ExchangeRecord* exchange = current_exchange(); exchange && account)
        exchange->account = account->email;
    return account;
}

const Account* ServiceRoutes::live_session_account(const httplib::Request& request) const
{
    const Account* account = signed_in_account(request);
    // A lifetime of zero or less means sessions never expire. A session whose age is unknown is
    // also kept.
    if (account == nullptr || limits_.session_lifetime_seconds <= 0)
        return account;
    const auto age = state_.session_age(cookie_value(request, "sid"));
    if (age && *age >= std::chrono::seconds(limits_.session_lifetime_seconds))
        return nullptr;
    return account;
}

// Sliding-window limit: it keeps the times of recent uploads and returns nullopt when a slot was
// taken, or else the whole seconds to wait. A limit of zero or less turns it off.
std::optional<std::int64_t> ServiceRoutes::take_upload_slot()
{
    if (limits_.max_uploads_per_window <= 0)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    // A window of less than one second is raised to one, so that expired entries are still
    // dropped.
    const auto window = std::chrono::seconds(std::max(limits_.rate_window_seconds, 1));
    std::lock_guard lock(rate_mutex_);
    // Drops uploads that have left the window, oldest first, so that the deque holds only those
    // still counted.
    while (!recent_uploads_.empty() && now - recent_uploads_.front() >= window)
        recent_uploads_.pop_front();
    if (recent_uploads_.size() < static_cast<std::size_t>(limits_.max_uploads_per_window)) {
        recent_uploads_.push_back(now);
        return std::nullopt;
    }
    // Whole seconds until the oldest upload leaves the window, rounded up.
    const auto left = recent_uploads_.front() + window - now;
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // Rounded up with a floor of 1. A wait of 0.8 s gives (800,000,000 + 999,999,999) / 10^9 = 1,
    // and 2.3 s gives 3.
    return std::max<std::int64_t>(1, (ns + 999'999'999) / 1'000'000'000);
}

bool ServiceRoutes::read_body(const httplib::Request& request, const httplib::ContentReader& reader,
                              PostBody& body)
{
    // URL-encoded (or any non-multipart) body: collected in memory up to `form_body_limit`.
    // Returning false from the callback stops the read, so `complete` comes back false.
    if (!request.is_multipart_form_data()) {
        std::string text;
        bool complete = reader([&](const char* data, std::size_t size) {
            if (text.size() + size > form_body_limit)
                return false;
            text.append(data, size);
            return true;
        });
        body.form = parse_form(text);
        return complete;
    }

    // Multipart: the library's parser splits the parts; the "file" part streams to disk.
    enum class Target { field, file_to_disk, other_file } target = Target::field;
    std::ofstream out;
    Sha256 hasher;
    std::string field_name, field_value;
    // Closes the part in progress. It runs when each new part starts and once after the read. The
    // first call, before any part exists, sees an empty field name and adds nothing.
    auto finish_part = [&] {
        // A file target with no part record yet is skipped, so `back()` is never called on an
        // empty list.
        if (body.file_parts.empty() && target != Target::field)
            return;
        if (target == Target::field) {
            if (!field_name.empty())
                body.form.emplace_back(field_name, field_value);
        } else {
            FilePartRecord& part = body.file_parts.back();
            part.sha256 = hasher.finish_hex();
            if (target == Target::file_to_disk) {
                out.close();
                body.file_size = part.size;
                body.file_sha256 = part.sha256;
            }
        }
        field_name.clear();
        field_value.clear();
        target = Target::field;
    };
    bool complete = reader(
        [&](const httplib::MultipartFormData& part) {
            finish_part();
            // Only the first part named "file" is staged. A second one, or any part with a file
            // name, counts as an `other_file`.
            if (part.name == "file" && !body.file_name) {
                body.file_name = part.filename;
                body.file_content_type = part.content_type;
                body.staged = state_.new_staging_path();
                out.open(body.staged, std::ios::binary | std::ios::trunc);
                // A staging file that cannot be opened aborts the read, which the caller answers
                // with 400.
                if (!out)
                    return false;
                target = Target::file_to_disk;
            } else if (!part.filename.empty() || part.name == "file") {
                target = Target::other_file;
            } else {
                // Text parts without a name are recorded as "(unnamed)", so they still reach the
                // form and the log.
                field_name = part.name.empty() ? std::string("(unnamed)") : part.name;
                return true;
            }
            // Every file-like part, staged or not, gets a record whose size and hash grow as its
            // data arrives.
            body.file_parts.push_back(FilePartRecord{part.name, part.filename, part.content_type, 0, {}});
            return true;
        },
        [&](const char* data, std::size_t size) {
            if (target == Target::field) {
                // A field longer than `form_field_limit` aborts the whole read.
                if (field_value.size() + size > form_field_limit)
                    return false;
                field_value.append(data, size);
                return true;
            }
            body.file_parts.back().size += size;
            hasher.add(std::string_view(data, size));
            if (target == Target::file_to_disk)
                out.write(data, static_cast<std::streamsize>(size));
            // Only a failed write to the staging file stops the read. Other file data cannot fail
            // here.
            return target != Target::file_to_disk || static_cast<bool>(out);
        });
    finish_part();
    return complete;
}

// Checks fault rules for this path and file name in a fixed order: delay, drop, 500, 503,
// not_json, html_msg, deep_array. Every rule that applies is added to the exchange's fault text. A
// delay only waits and falls through. The first of the other rules that applies settles the answer
// and returns true, and the caller then skips its normal handling.
bool ServiceRoutes::apply_faults(const httplib::Request& request, httplib::Response& response,
                                 const std::optional<std::string>& file_name, AnswerKind kind)
{
    ExchangeRecord* exchange = current_exchange();
    auto note = [&](const FaultRule& rule) {
        if (exchange != nullptr)
            exchange->fault += (exchange->fault.empty() ? "" : " ") + rule.text;
    };
    if (auto rule = faults_.take(FaultKind::delay, request.path, file_name)) {
        note(*rule);
        wait_cancellably(rule->delay_ms);
    }
    if (auto rule = faults_.take(FaultKind::drop, request.path, file_name)) {
        note(*rule);
        // The connection is closed without an answer. Returning true keeps the caller from writing
        // one.
        drop_current_connection();
        return true;
    }
    if (auto rule = faults_.take(FaultKind::error_500, request.path, file_name)) {
        note(*rule);
        response.status = 500;
        response.set_content(error_page_html(500, "Internal Server Error",
                                             "The server met an unexpected condition. 服务器开小差了。"),
                             html_type);
        return true;
    }
    if (auto rule = faults_.take(FaultKind::error_503, request.path, file_name)) {
        note(*rule);
        response.status = 503;
        if (rule->retry_after_seconds)
            response.set_header("Retry-After", std::to_string(*rule->retry_after_seconds));
        response.set_content(error_page_html(503, "Service Unavailable", "The service is busy. 服务器繁忙，请稍后再试。"),
                             html_type);
        return true;
    }
    if (auto rule = faults_.take(FaultKind::not_json, request.path, file_name)) {
        note(*rule);
        response.status = 200;
        // For a JSON route this gives a Chinese maintenance page in place of the expected JSON;
        // for HTML routes, a short English page.
        const char* page = kind == AnswerKind::json
                               ? "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>叶笺</title></head>"
                                 "<body><p>系统维护中，请稍后再试。</p></body></html>\n"
                               : "<!DOCTYPE html>\n<html><body><p>Service unavailable</p></body></html>\n";
        response.set_content(page, html_type);
        return true;
    }
    if (auto rule = faults_.take(FaultKind::html_msg, request.path, file_name)) {
        note(*rule);
        // Markup and an address of an endless device where a client shows the service's words:
        // a window that took them as rich text would load it.
        answer_json(response, 200, Json{{"err", 1}, {"msg", "<img src=/dev/zero><b>x</b>"}});
        return true;
    }
    if (auto rule = faults_.take(FaultKind::deep_array, request.path, file_name)) {
        note(*rule);
        // Valid JSON of the given size, every byte of it one level deeper: "[[[[...]]]]".
        const std::size_t half = static_cast<std::size_t>(rule->bytes / 2);
        response.status = 200;
        if (half == 0) {
            response.set_content("", json_type);
            return true;
        }
        response.set_content_provider(
            2 * half, json_type, [half](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static const std::string opening(64 * 1024, '['), closing(64 * 1024, ']');
                const std::string& run = offset < half ? opening : closing;
                // Bytes left in the current run. At offset 2 with half = 3, one '[' remains before
                // the ']' run starts.
                const std::size_t left = offset < half ? half - offset : 2 * half - offset;
                // Each write is capped by the library's requested length, the rest of the run and
                // the 64 KiB buffer.
                return sink.write(run.data(), std::min({length, left, run.size()}));
            });
        return true;
    }
    return false;
}

bool ServiceRoutes::delays_cancelled()
{
    std::lock_guard lock(delay_mutex_);
    return delays_cancelled_;
}

// Runs after the normal answer has been built. It can add a Set-Cookie whose value holds a
// carriage return, and it can turn the finished body into a trickle of one byte per pause.
void ServiceRoutes::apply_hostile_answer(const httplib::Request& request, httplib::Response& response,
                                         const std::optional<std::string>& file_name)
{
    ExchangeRecord* exchange = current_exchange();
    auto note = [&](const FaultRule& rule) {
        if (exchange != nullptr)
            exchange->fault += (exchange->fault.empty() ? "" : " ") + rule.text;
    };
    if (auto rule = faults_.take(FaultKind::cr_cookie, request.path, file_name)) {
        note(*rule);
        // Set past the library's own check, which would leave a value with a CR out.
        response.headers.emplace("Set-Cookie", "yj_trace=a\rb; Path=/");
    }
    if (auto rule = faults_.take(FaultKind::trickle, request.path, file_name)) {
        note(*rule);
        // With no body, there is nothing to trickle; the rule is still recorded.
        if (response.body.empty())
            return;
        // The body moves into shared ownership because the provider lambda outlives this call. The
        // Content-Type is taken out and handed back through `set_content_provider`.
        auto body = std::make_shared<std::string>(std::move(response.body));
        response.body.clear();
        std::string content_type = response.get_header_value("Content-Type");
        response.headers.erase("Content-Type");
        const std::int64_t pause_ms = rule->delay_ms;
        // One byte per call, each after the pause: the bytes keep coming, too slowly to finish.
        response.set_content_provider(
            body->size(), content_type,
            [this, body, pause_ms](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first byte goes out at once and every later byte waits the pause. Once
                // delays are cancelled, the stream ends early.
                if (offset > 0) {
                    wait_cancellably(pause_ms);
                    if (delays_cancelled())
                        return false;
                }
                // Writes a single byte whatever length the library asks for.
                return sink.write(body->data() + offset, 1);
            });
    }
}

// Keeps the normal answer as a prefix and pads it with spaces up to `rule->bytes`. A 100-byte page
// with a 1000-byte rule streams the 100 bytes, then 900 spaces. A rule smaller than the body
// leaves the body as it is.
void ServiceRoutes::apply_huge(const httplib::Request& request, httplib::Response& response,
                               const std::optional<std::string>& file_name)
{
    std::optional<FaultRule> rule = faults_.take(FaultKind::huge, request.path, file_name);
    if (!rule)
        return;
    if (ExchangeRecord* exchange = current_exchange())
        exchange->fault += (exchange->fault.empty() ? "" : " ") + rule->text;
    // The normal answer, then blanks: still the same JSON or page, only very long.
    auto prefix = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    std::string content_type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");
    std::size_t total = std::max<std::size_t>(prefix->size(), static_cast<std::size_t>(rule->bytes));
    response.set_content_provider(
        total, content_type, [prefix](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            static const std::string blanks(64 * 1024, ' ');
            // Chunks are capped at 64 KiB. While the offset is inside the prefix, the write also
            // stops at the end of the prefix, so prefix and blanks never mix in one chunk.
            std::size_t count = std::min(length, blanks.size());
            if (offset < prefix->size())
                return sink.write(prefix->data() + offset, std::min(count, prefix->size() - offset));
            return sink.write(blanks.data(), count);
        });
}

// Faults that act once the answer is ready: a wait, a drop, or a drop that also refuses new
// connections for a while.
void ServiceRoutes::apply_after_faults(const httplib::Request& request,
                                       const std::optional<std::string>& file_name)
{
    ExchangeRecord* exchange = current_exchange();
    auto note = [&](const FaultRule& rule) {
        if (exchange != nullptr)
            exchange->fault += (exchange->fault.empty() ? "" : " ") + rule.text;
    };
    if (auto rule = faults_.take(FaultKind::delay_after, request.path, file_name)) {
        note(*rule);
        wait_cancellably(rule->delay_ms);
    }
    if (auto rule = faults_.take(FaultKind::drop_after, request.path, file_name)) {
        note(*rule);
        drop_current_connection();
        return;
    }
    if (auto rule = faults_.take(FaultKind::refuse_after, request.path, file_name)) {
        note(*rule);
        // The window opens before this connection closes, so that even a client that
        // reconnects the instant it sees the close is refused.
        std::int64_t until = steady_now_ns() + rule->delay_ms * 1'000'000;
        std::int64_t earlier = refuse_until_ns_.load();
        // Only ever moves the deadline later. If another thread stored a later one, the loop stops
        // and keeps it. A failed compare reloads `earlier` before the next check.
        while (earlier < until && !refuse_until_ns_.compare_exchange_weak(earlier, until)) {
        }
        drop_current_connection();
    }
}

void ServiceRoutes::handle_post(const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader)
{
    ExchangeRecord* exchange = current_exchange();
    // Checked before the body is read, so the connection closes while the client is still sending.
    if (auto rule = faults_.take(FaultKind::drop_mid_request, request.path, std::nullopt)) {
        if (exchange != nullptr)
            exchange->fault = rule->text;
        drop_current_connection();
        return;
    }
    PostBody body;
    bool complete = read_body(request, reader, body);
    // The log gets the form without secrets and the file parts even when the body was cut short.
    if (exchange != nullptr) {
        exchange->form = without_secrets(body.form);
        exchange->files = body.file_parts;
    }
    // A body over a limit, an aborted multipart read or a staging failure is refused here, before
    // any fault other than drop_mid_request.
    if (!complete) {
        answer_refusal(response, 400, "请求格式错误");
        return;
    }

    // The file a request is about, for faults chosen by file name.
    std::optional<std::string> file_name = body.file_name;
    std::optional<std::int64_t> pin_id;
    // Only the /pins/<id>/ route has a capture group, so `pin_id` is set only there.
    if (request.matches.size() > 1)
        pin_id = whole_number(request.matches[1].str());
    if (request.path == "/pins/") {
        if (auto file_id = whole_number(form_value(body.form, "file_id")))
            if (auto file = state_.find_file(*file_id))
                file_name = file->file_name;
    } else if (pin_id) {
        if (auto pin = state_.find_pin(*pin_id))
            if (auto file = state_.find_file(pin->file_id))
                file_name = file->file_name;
    }

    if (apply_faults(request, response, file_name, AnswerKind::json))
        return;
    if (request.path == "/auth/")
        sign_in(request, response, body);
    else if (request.path == "/upload/")
        upload(request, response, body);
    else if (request.path == "/pins/")
        create_pin(request, response, body);
    else if (pin_id)
        edit_pin(request, response, body, *pin_id);
    apply_huge(request, response, file_name);
    apply_hostile_answer(request, response, file_name);
    apply_after_faults(request, file_name);
    // A hook set elsewhere can ask, by path and file name, that this connection close after the
    // answer.
    if (before_answer_ && before_answer_(request.path, file_name))
        response.set_header("Connection", "close");
}

void ServiceRoutes::sign_in(const httplib::Request& request, httplib::Response& response, PostBody& body)
{
    // A visitor cookie is set only when the request does not already carry one.
    if (cookie_value(request, "_yj_v").empty())
        add_cookie(response, "_yj_v=" + random_hex(8) + "; Path=/; Max-Age=31536000");
    std::optional<std::string> email = form_value(body.form, "email");
    std::optional<std::string> password = form_value(body.form, "password");
    const Account* account = email ? accounts_.find_by_email(*email) : nullptr;
    // A missing email, an unknown account, a missing password or a wrong password are all answered
    // the same way.
    bool accepted = account != nullptr && password && account->password_matches(*password);
    // The clear password is not kept a moment longer than the comparison needs.
    for (auto& [name, value] : body.form)
        if (name == "password")
            std::fill(value.begin(), value.end(), '\0');
    if (password)
        std::fill(password->begin(), password->end(), '\0');
    if (!accepted) {
        answer_json(response, 403, Json{{"err", 403}, {"msg", "邮箱或密码错误"}});
        return;
    }
    // The account is recorded on the exchange only after a successful sign-in.
    if (ExchangeRecord* exchange = current_exchange())
        exchange->account = account->email;
    // The session id comes from the state, which later maps the "sid" cookie back to this account.
    add_cookie(response, "sid=" + state_.start_session(account->email) + "; Path=/; HttpOnly");
    add_cookie(response, "uid=" + std::to_string(account->user_id) + "; Path=/; Max-Age=2592000");
    add_cookie(response, "_csrf=" + random_hex(12) + "; Path=/; SameSite=Lax");
    answer_json(response, 200,
                Json{{"user", Json{{"user_id", account->user_id},
                                   {"username", account->username},
                                   {"urlname", account->urlname},
                                   {"email", account->email},
                                   {"avatar", nullptr},
                                   {"board_count", account->boards.size()}}},
                     {"err", nullptr}});
}

void ServiceRoutes::upload(const httplib::Request& request, httplib::Response& response, PostBody& body)
{
    // Checks run in a fixed order: session, rate limit, file present, no_id fault, content
    // sniffing. A request without a file still uses up an upload slot.
    const Account* account = live_session_account(request);
    if (account == nullptr) {
        answer_refusal(response, 401, "请先登录");
        return;
    }
    if (const std::optional<std::int64_t> wait = take_upload_slot()) {
        if (ExchangeRecord* exchange = current_exchange())
            exchange->fault = "rate_limited";
        response.set_header("Retry-After", std::to_string(*wait));
        answer_refusal(response, 429, "上传太频繁，请稍后再试");
        return;
    }
    if (!body.file_name) {
        answer_refusal(response, 400, "没有收到文件");
        return;
    }
    // An upload that matches this rule stops here. Its staged file is removed when `body` is
    // destroyed.
    if (faults_.take(FaultKind::no_id, request.path, body.file_name)) {
        if (ExchangeRecord* exchange = current_exchange())
            exchange->fault = "no_id";
        answer_json(response, 200, Json{{"code", 1}, {"msg", "图片处理失败"}});
        return;
    }
    std::string first_bytes(16, '\0');
    {
        std::ifstream in(body.staged, std::ios::binary);
        in.read(first_bytes.data(), static_cast<std::streamsize>(first_bytes.size()));
        // A file shorter than 16 bytes yields only the bytes actually read, possibly none.
        first_bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    // Like a real image service: what is not an image is refused with the service's own words.
    const std::string content_type = sniff_image_type(first_bytes);
    // Bytes that are not recognised as an image come back as "application/octet-stream" and are
    // refused unless the server was told to accept any file.
    if (!accept_any_file_ && content_type == "application/octet-stream") {
        answer_refusal(response, 400, "文件不是支持的图片格式（JPEG、PNG、GIF、WebP、BMP）");
        return;
    }
    StoredFile file;
    file.account_email = account->email;
    file.file_name = *body.file_name;
    file.content_type = content_type;
    file.size = body.file_size;
    file.sha256 = body.file_sha256;
    file.uploaded_at = now_seconds();
    // The state takes over the staged file and assigns the id. Clearing `staged` keeps the
    // destructor from deleting the stored file.
    file = state_.add_file(body.staged, std::move(file));
    body.staged.clear();
    // Like the real service, an upload renews the anti-forgery cookie.
    add_cookie(response, "_csrf=" + random_hex(12) + "; Path=/; SameSite=Lax");
    answer_json(response, 200, file_json(file));
}

void ServiceRoutes::create_pin(const httplib::Request& request, httplib::Response& response, PostBody& body)
{
    const Account* account = live_session_account(request);
    if (account == nullptr) {
        answer_refusal(response, 401, "请先登录");
        return;
    }
    std::optional<std::int64_t> board_id = whole_number(form_value(body.form, "board_id"));
    std::optional<std::int64_t> file_id = whole_number(form_value(body.form, "file_id"));
    // The board must be one of the account's own boards or one of the hostile boards that user
    // pages can inject.
    if (!board_id || (account->find_board(*board_id) == nullptr && !hostile_board(*board_id))) {
        answer_refusal(response, 400, "画板不存在");
        return;
    }
    std::optional<StoredFile> file = file_id ? state_.find_file(*file_id) : std::nullopt;
    // A file uploaded by another account is refused just like a missing one.
    if (!file || file->account_email != account->email) {
        answer_refusal(response, 400, "图片不存在");
        return;
    }
    if (faults_.take(FaultKind::no_pin_id, request.path, file->file_name)) {
        if (ExchangeRecord* exchange = current_exchange())
            exchange->fault = "no_pin_id";
        answer_json(response, 200, Json{{"err", 500}, {"msg", "采集失败"}});
        return;
    }
    Pin pin;
    pin.account_email = account->email;
    pin.board_id = *board_id;
    pin.file_id = file->file_id;
    pin.text = form_value(body.form, "text").value_or("");
    pin.created_at = now_seconds();
    pin = state_.add_pin(std::move(pin));
    answer_json(response, 200, Json{{"pin", pin_json(pin, *account, file)}});
}

void ServiceRoutes::edit_pin(const httplib::Request& request, httplib::Response& response, PostBody& body,
                             std::int64_t pin_id)
{
    const Account* account = live_session_account(request);
    if (account == nullptr) {
        answer_refusal(response, 401, "请先登录");
        return;
    }
    // A pin owned by another account is answered with 404, as if it did not exist.
    std::optional<Pin> pin = state_.find_pin(pin_id);
    if (!pin || pin->account_email != account->email) {
        answer_refusal(response, 404, "采集不存在");
        return;
    }
    std::optional<std::int64_t> board_id = whole_number(form_value(body.form, "board_id"));
    if (!board_id || (account->find_board(*board_id) == nullptr && !hostile_board(*board_id))) {
        answer_refusal(response, 400, "画板不存在");
        return;
    }
    // Text left out of the form keeps the old text, while a link left out is replaced with an
    // empty link.
    Pin edited = state_.edit_pin(pin_id, *board_id, form_value(body.form, "text").value_or(pin->text),
                                 form_value(body.form, "link").value_or(""));
    answer_json(response, 200, Json{{"pin", pin_json(edited, *account, state_.find_file(edited.file_id))}});
}

void ServiceRoutes::user_page(const httplib::Request& request, httplib::Response& response)
{
    if (apply_faults(request, response, std::nullopt, AnswerKind::html))
        return;
    const Account* owner = accounts_.find_by_urlname(request.matches[1].str());
    if (owner == nullptr) {
        response.status = 404;
        response.set_content(error_page_html(404, "Not Found", "没有这个用户。"), html_type);
        return;
    }
    const Account* visitor = signed_in_account(request);
    bool own_page = visitor != nullptr && visitor->email == owner->email;
    // Hostile boards are added only when visitors view their own page, and only for fault rules
    // that apply.
    std::vector<Board> added;
    if (own_page)
        for (FaultKind kind : {FaultKind::formula_boards, FaultKind::escape_board})
            if (auto rule = faults_.take(kind, request.path, std::nullopt)) {
                if (ExchangeRecord* exchange = current_exchange())
                    exchange->fault += (exchange->fault.empty() ? "" : " ") + rule->text;
                for (Board& board : hostile_boards(kind))
                    added.push_back(std::move(board));
            }
    response.set_content(user_page_html(*owner, user_object(*owner, state_, own_page, added)), html_type);
    apply_huge(request, response, std::nullopt);
    apply_hostile_answer(request, response, std::nullopt);
    apply_after_faults(request, std::nullopt);
}

void ServiceRoutes::serve_file(const httplib::Request& request, httplib::Response& response)
{
    std::optional<std::int64_t> file_id = whole_number(request.matches[1].str());
    std::optional<StoredFile> file = file_id ? state_.find_file(*file_id) : std::nullopt;
    // The stream is shared so that the provider lambda can keep it open after this function
    // returns.
    auto in = std::make_shared<std::ifstream>();
    if (file)
        in->open(state_.file_path(file->file_id), std::ios::binary);
    // An unknown id and a file that cannot be opened both get a bare 404, which the error handler
    // fills with its page.
    if (!file || !*in) {
        response.status = 404;
        return;
    }
    // Uploaded bytes are the client's: never let a browser guess them into a script.
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy", "default-src 'none'");
    response.set_content_provider(
        static_cast<std::size_t>(file->size), file->content_type,
        [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            // The provider seeks to the requested offset on every call and reads at most 64 KiB. A
            // read that yields nothing ends the stream.
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            std::streamsize got = in->gcount();
            return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
        });
}

// Test-only listing of all pins, optionally filtered by the exact account email given in
// "account". Pins whose file is gone show a null file name and are left out of the counts.
void ServiceRoutes::list_pins(const httplib::Request& request, httplib::Response& response)
{
    std::optional<std::string> account;
    if (request.has_param("account"))
        account = request.get_param_value("account");
    Json pins = Json::array();
    // Counted by the name the file was uploaded under: a client that makes two pins of one
    // file shows up as a count of 2, whatever the file ids.
    std::map<std::string, int> per_file_name;
    for (const Pin& pin : state_.pins()) {
        if (account && pin.account_email != *account)
            continue;
        std::optional<StoredFile> file = state_.find_file(pin.file_id);
        if (file)
            ++per_file_name[file->file_name];
        pins.push_back(Json{{"pin_id", pin.pin_id},
                            {"account", pin.account_email},
                            {"board_id", pin.board_id},
                            {"file_id", pin.file_id},
                            {"file_name", file ? Json(file->file_name) : Json(nullptr)}});
    }
    // `std::map` gives the counts object its file names in sorted order.
    Json counts = Json::object();
    for (const auto& [name, count] : per_file_name)
        counts[name] = count;
    answer_json(response, 200, Json{{"pins", std::move(pins)}, {"pins_per_file_name", std::move(counts)}});
}

} // namespace yejian::standin
