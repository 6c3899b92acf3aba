#include "standin/standin_server.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace yejian::standin {

namespace fs = std::filesystem;

namespace {

// Throws StartError when the path is not a regular file or the process lacks read permission; a
// filesystem error while checking counts as not found, and `what` names the file in the message.
void require_readable_file(const std::string& path, const char* what)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw StartError(std::string(what) + " " + path +
                         " not found; scripts/make-cert.sh DIR makes a certificate and its key");
    if (::access(path.c_str(), R_OK) != 0)
        throw StartError(std::string(what) + " " + path + " cannot be read: " + std::strerror(errno));
}

template <class Server>
void configure(Server& server, const StandinOptions& options)
{
    // Both servers get the same settings: body limit and keep-alive timeout come from the options,
    // while the keep-alive count of 100 and the 30-second read and write timeouts are fixed.
    server.set_payload_max_length(static_cast<std::size_t>(options.max_body_bytes));
    server.set_keep_alive_max_count(100);
    server.set_keep_alive_timeout(options.keep_alive_seconds);
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
}

template <class Server>
int bind_port(Server& server, const std::string& address, int port, const char* scheme)
{
    // errno is cleared so that a bind failure that leaves it unset gets the generic message, not
    // some earlier call's error.
    errno = 0;
    // Port 0 asks for any free port and yields the one chosen; a fixed port yields itself on
    // success and -1 otherwise, so bound <= 0 covers every failure.
    int bound = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
    if (bound <= 0) {
        int cause = errno;
        throw StartError(std::string("cannot listen for ") + scheme + " on " + address + ":" +
                         std::to_string(port) + ": " +
                         (cause == EADDRINUSE ? "the port is in use"
                          : cause != 0        ? std::strerror(cause)
                                              : "the address cannot be used"));
    }
    return bound;
}

} // namespace

StandinServer::StandinServer(StandinOptions options) : options_(std::move(options))
{
    // A client that goes away mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    require_readable_file(options_.cert_file, "certificate file");
    require_readable_file(options_.key_file, "key file");
    // StartError passes through unchanged; any other std::exception from building the parts
    // becomes a StartError with the same text, so callers catch one type.
    try {
        if (!options_.accounts_file.empty())
            accounts_ = AccountBook::with_file(options_.accounts_file);
        faults_ = std::make_unique<FaultSwitches>(options_.fault_rules, options_.faults_file);
        state_ = std::make_unique<ServiceState>(options_.data_dir, options_.first_file_id, options_.first_pin_id);
        // With no log file given, requests go to requests.jsonl in the data directory.
        log_ = std::make_unique<RequestLog>(options_.log_file.empty()
                                                ? (fs::path(options_.data_dir) / "requests.jsonl").string()
                                                : options_.log_file);
    } catch (const StartError&) {
        throw;
    } catch (const std::exception& error) {
        throw StartError(error.what());
    }
    routes_ = std::make_unique<ServiceRoutes>(accounts_, *state_, *faults_, options_.accept_any_file);
    routes_->set_limits({options_.session_lifetime_seconds, options_.max_uploads_per_minute, options_.rate_window_seconds});
    routes_->set_before_answer(options_.before_answer);

    https_ = std::make_unique<RecordingHttpsServer>(options_.cert_file.c_str(), options_.key_file.c_str());
    // The server cannot be used when the certificate or key cannot be loaded, so this fails before
    // any port is bound.
    if (!https_->is_valid())
        throw StartError("cannot use certificate " + options_.cert_file + " with key " + options_.key_file +
                         " (not PEM, or the key does not belong to the certificate)");
    http_ = std::make_unique<RecordingHttpServer>();
    // One routes object serves both servers, so state, faults and limits are shared by the two
    // schemes.
    for (httplib::Server* server : {static_cast<httplib::Server*>(https_.get()), static_cast<httplib::Server*>(http_.get())})
        routes_->install(*server);
    configure(*https_, options_);
    configure(*http_, options_);
    // Both servers write to the same request log through this callback.
    auto log = [this](ExchangeRecord& record) { log_->write(record); };
    https_->set_exchange_callback(log);
    http_->set_exchange_callback(log);
    // A refusal window closes both ports: a client that falls back to the other scheme is
    // turned away as well.
    auto gate = [this] { return !routes_->refusing_connections(); };
    https_->set_connection_gate(gate);
    http_->set_connection_gate(gate);
}

StandinServer::~StandinServer()
{
    stop();
}

void StandinServer::start()
{
    // Binding happens on the caller's thread, so a port in use fails start() with StartError
    // before any thread exists; with port 0 the member keeps the port that was actually bound.
    https_port_ = bind_port(*https_, options_.bind_address, options_.https_port, "HTTPS");
    http_port_ = bind_port(*http_, options_.bind_address, options_.http_port, "HTTP");
    https_thread_ = std::thread([this] {
        https_->listen_after_bind();
        // The done flags let the wait below end even when a loop returns at once without ever
        // running.
        https_done_ = true;
    });
    http_thread_ = std::thread([this] {
        http_->listen_after_bind();
        http_done_ = true;
    });
    // The library's stop() does nothing to a server whose loop has not begun yet, and the loop
    // would then wait for connections forever: return only once both loops run (or ended).
    while (!(https_->is_running() || https_done_) || !(http_->is_running() || http_done_))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!options_.ports_file.empty())
        write_ports_file();
}

void StandinServer::stop()
{
    // Delays are cancelled before the servers stop, so a held request does not keep its thread
    // busy while the joins below wait.
    if (routes_)
        routes_->cancel_delays();
    if (https_)
        https_->stop();
    if (http_)
        http_->stop();
    // The joinable checks let stop() run more than once, from an explicit call and again from the
    // destructor, and before start().
    if (https_thread_.joinable())
        https_thread_.join();
    if (http_thread_.joinable())
        http_thread_.join();
}

void StandinServer::write_ports_file() const
{
    // The lines go to a .tmp file that is then renamed onto the real name, so a reader sees either
    // the old file or all three lines, never a partial file.
    std::string temporary = options_.ports_file + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "https_port=" << https_port_ << "\nhttp_port=" << http_port_ << "\npid=" << ::getpid() << "\n";
        if (!out)
            throw StartError("cannot write the ports file " + temporary);
    }
    std::error_code error;
    fs::rename(temporary, options_.ports_file, error);
    if (error)
        throw StartError("cannot write the ports file " + options_.ports_file + ": " + error.message());
}

} // namespace yejian::standin
