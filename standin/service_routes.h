#pragma once
// The service's routes, installed on the HTTPS and the HTTP server alike:
//   POST /auth/                      sign-in form; starts a session with several cookies
//   GET  /<urlname>/                 the user page; boards only with the account's session
//   POST /upload/                    multipart upload of one file; answers {"id": ...}; a file
//                                    that is not a JPEG, PNG, GIF, WebP or BMP image is refused
//                                    with 400 {"err":400,"msg":...}, unless any file is accepted
//   POST /pins/                      makes a pin of an uploaded file on one of the boards
//   POST /pins/<pin id>/             sets a pin's board, text and source link
//   GET  /                           overview page of every board with its pins
//   GET  /files/<file id>            the bytes of an uploaded file
//   GET  /_standin/pins[?account=E]  not the service's: every pin (of account E) with its file
//                                    name, and the number of pins per file name, so a test can
//                                    see that each file became exactly one pin. Faults leave
//                                    it alone (but refuse_after refuses its connections too).
// Every POST body is read through the library's content reader, so a fault can cut a request
// short and an upload goes to disk as it arrives.

#include "standin/accounts.h"
#include "standin/fault_switches.h"
#include "standin/service_state.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <optional>
#include <mutex>

namespace yejian::standin {

// Limits the real service puts on a client: how long a session lasts (after that its uploads
// and pin requests answer 401 {"err":401,"msg":"请先登录"}), and how many uploads it takes in a
// window of time (more answer 429 with Retry-After: the seconds until the oldest leaves the
// window). 0: no limit.
struct ServiceLimits {
    int session_lifetime_seconds = 0;
    int max_uploads_per_window = 0;
    int rate_window_seconds = 60;
};

// Called on a server thread once a POST has been handled and before its answer goes out, with
// the request's path and the file it is about (see StandinOptions::before_answer). True: the
// answer tells the client to close the connection after it.
using BeforeAnswer = std::function<bool(const std::string& path, const std::optional<std::string>& file_name)>;

class ServiceRoutes {
public:
    ServiceRoutes(const AccountBook& accounts, ServiceState& state, FaultSwitches& faults,
                  bool accept_any_file = false);

    void install(httplib::Server& server);
    // Before the servers start.
    void set_limits(const ServiceLimits& limits) { limits_ = limits; }
    void set_before_answer(BeforeAnswer hook) { before_answer_ = std::move(hook); }
    // Ends every fault delay at once, so the servers can stop.
    void cancel_delays();
    // True while a refuse_after fault wants new connections closed unread.
    bool refusing_connections() const;

private:
    struct PostBody;
    enum class AnswerKind { json, html };

    void handle_post(const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader);
    bool read_body(const httplib::Request& request, const httplib::ContentReader& reader, PostBody& body);
    // Applies delay, drop, error_500 and not_json before the work is done; true when the
    // request is answered by them.
    bool apply_faults(const httplib::Request& request, httplib::Response& response,
                      const std::optional<std::string>& file_name, AnswerKind kind);
    void apply_huge(const httplib::Request& request, httplib::Response& response,
                    const std::optional<std::string>& file_name);
    // Applies delay_after, drop_after and refuse_after once the request has been handled.
    void apply_after_faults(const httplib::Request& request, const std::optional<std::string>& file_name);
    // cr_cookie and trickle: the answer of work done, made hostile on its way out.
    void apply_hostile_answer(const httplib::Request& request, httplib::Response& response,
                              const std::optional<std::string>& file_name);
    // Whether the stand-in is stopping (every delay then ends at once).
    bool delays_cancelled();
    void wait_cancellably(std::int64_t milliseconds);
    std::optional<std::string> session_account(const httplib::Request& request) const;
    const Account* signed_in_account(const httplib::Request& request) const;
    // The account of a session that has not outlived the session lifetime.
    const Account* live_session_account(const httplib::Request& request) const;
    // True when one more upload now stays within the rate; otherwise the seconds to wait.
    std::optional<std::int64_t> take_upload_slot();

    void sign_in(const httplib::Request& request, httplib::Response& response, PostBody& body);
    void upload(const httplib::Request& request, httplib::Response& response, PostBody& body);
    void create_pin(const httplib::Request& request, httplib::Response& response, PostBody& body);
    void edit_pin(const httplib::Request& request, httplib::Response& response, PostBody& body,
                  std::int64_t pin_id);
    void user_page(const httplib::Request& request, httplib::Response& response);
    void serve_file(const httplib::Request& request, httplib::Response& response);
    void list_pins(const httplib::Request& request, httplib::Response& response);

    const AccountBook& accounts_;
    ServiceState& state_;
    FaultSwitches& faults_;
    bool accept_any_file_;
    ServiceLimits limits_;
    std::mutex rate_mutex_;
    std::deque<std::chrono::steady_clock::time_point> recent_uploads_; // within the rate window
    std::mutex delay_mutex_;
    std::condition_variable delay_end_;
    bool delays_cancelled_ = false;
    // Steady-clock nanoseconds until which new connections are refused.
    std::atomic<std::int64_t> refuse_until_ns_{0};
    BeforeAnswer before_answer_;
};

} // namespace yejian::standin
