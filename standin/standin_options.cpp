/*
 * Turns the argument list into StandinOptions, and holds the help text. Each flag that takes a
 * value maps to a lambda in a table that stores it into the options; the value follows "=" in the
 * same argument or is the next argument. Numbers are range-checked by number_of, and --fault JSON
 * goes through parse_fault_rule. --help, -h and --version end parsing at once; otherwise the
 * required flags and the port clash are checked after every argument is read.
 */
#include "standin/standin_options.h"

#include <charconv>
#include <functional>
#include <map>

namespace yejian::standin {

namespace {

// Number is deduced from low and high (int) unless the caller names it, as the id and body-size
// flags do.
template <class Number>
Number number_of(const std::string& flag, const std::string& text, Number low, Number high)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text and stay in range: "80x" stops early, "+5" and " 5"
    // are not parsed, a number too large for the type gives result_out_of_range, and "0" for
    // --keep-alive fails the low bound, so the message reads: --keep-alive wants a whole number
    // from 1 to 3600, not "0".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError(flag + " wants a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

} // namespace

std::string usage_text()
{
    // Lists the flags parse_command_line accepts; -h is accepted too but not listed here.
    return R"(Usage: yejian-standin --cert FILE --key FILE --data-dir DIR [options]

A local stand-in of the 叶笺 service for yejian-uploader and its tests.
Serves HTTPS (sign-in) and HTTP (everything else) for the host yejian.example.

  --cert FILE          server certificate (PEM); scripts/make-cert.sh makes one
  --key FILE           its private key (PEM)
  --data-dir DIR       where sessions, uploaded files and pins are kept (made if missing)
  --https-port N       HTTPS port; 0 (the default) picks a free port
  --http-port N        HTTP port; 0 (the default) picks a free port
  --bind ADDRESS       address to listen on (default 127.0.0.1)
  --ports-file FILE    once listening, write "https_port=N", "http_port=N" and "pid=N"
                       lines to FILE (written whole, then renamed into place)
  --accounts FILE      more accounts (JSON); the demo account is always there
  --faults FILE        fault rules (JSON), read again whenever the file changes
  --fault RULE         one fault rule as JSON; may be given many times:
                       {"fault":KIND,"path":P,"file_name":F,"times":N,"ms":N,"bytes":N}
                       KIND: no_id no_pin_id delay drop drop_mid_request error_500
                       not_json huge delay_after drop_after refuse_after html_msg
                       deep_array trickle cr_cookie formula_boards escape_board
                       (what each does: standin/README.md)
  --log FILE           request log, one JSON line per request
                       (default DIR/requests.jsonl)
  --first-file-id N    first id given to an upload (default 1000001)
  --first-pin-id N     first id given to a pin (default 5000001)
  --max-body BYTES     largest request body accepted (default 4294967296)
  --keep-alive SECONDS how long an idle connection is kept open (default 5)
  --session-lifetime SECONDS
                       a session lapses this long after its sign-in: its uploads and pin
                       requests then answer 401 {"err":401,"msg":"请先登录"} (default: never)
  --max-uploads-per-minute N
                       uploads beyond N in a minute answer 429 with Retry-After: the
                       seconds until the oldest of them is a minute old (default: no limit)
  --rate-window SECONDS
                       the span --max-uploads-per-minute counts over, for tests that cannot
                       wait a minute (default 60)
  --accept-any-file    take uploads of any bytes; without it a file that is not a JPEG,
                       PNG, GIF, WebP or BMP image is refused with 400 and a "msg"
  --help, --version

Demo account: demo@yejian.example, password demo-pass.
Stops cleanly on SIGINT or SIGTERM.
)";
}

CommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    CommandLine command;
    StandinOptions& options = command.options;
    // The lambdas write through a reference to command.options. A flag given twice keeps its later
    // value, except --fault, which appends one rule each time. Ports take 0 to 65535; the other
    // numbers start at 1, so 0 cannot be given for the lifetime, rate or window.
    std::map<std::string, std::function<void(const std::string&)>> with_value = {
        {"--cert", [&](const std::string& v) { options.cert_file = v; }},
        {"--key", [&](const std::string& v) { options.key_file = v; }},
        {"--data-dir", [&](const std::string& v) { options.data_dir = v; }},
        {"--https-port", [&](const std::string& v) { options.https_port = number_of("--https-port", v, 0, 65535); }},
        {"--http-port", [&](const std::string& v) { options.http_port = number_of("--http-port", v, 0, 65535); }},
        {"--bind", [&](const std::string& v) { options.bind_address = v; }},
        {"--ports-file", [&](const std::string& v) { options.ports_file = v; }},
        {"--accounts", [&](const std::string& v) { options.accounts_file = v; }},
        {"--faults", [&](const std::string& v) { options.faults_file = v; }},
        {"--fault",
         [&](const std::string& v) {
             // Malformed text gives a discarded value and is refused here; well-formed JSON of any
             // kind is passed on to parse_fault_rule.
             Json rule = Json::parse(v, nullptr, false);
             if (rule.is_discarded())
                 throw UsageError("--fault wants a JSON object, not \"" + v + "\"");
             try {
                 options.fault_rules.push_back(parse_fault_rule(rule));
             } catch (const std::runtime_error& error) {
                 // The rule's runtime_error is rethrown as UsageError, so a caller catches one
                 // type for every bad flag.
                 throw UsageError(std::string("--fault: ") + error.what());
             }
         }},
        {"--log", [&](const std::string& v) { options.log_file = v; }},
        {"--first-file-id",
         [&](const std::string& v) { options.first_file_id = number_of<std::int64_t>("--first-file-id", v, 1, INT64_MAX / 2); }},
        {"--first-pin-id",
         [&](const std::string& v) { options.first_pin_id = number_of<std::int64_t>("--first-pin-id", v, 1, INT64_MAX / 2); }},
        {"--keep-alive",
         [&](const std::string& v) { options.keep_alive_seconds = number_of("--keep-alive", v, 1, 3600); }},
        {"--session-lifetime",
         [&](const std::string& v) { options.session_lifetime_seconds = number_of("--session-lifetime", v, 1, 1 << 30); }},
        {"--max-uploads-per-minute",
         [&](const std::string& v) { options.max_uploads_per_minute = number_of("--max-uploads-per-minute", v, 1, 1 << 20); }},
        {"--rate-window",
         [&](const std::string& v) { options.rate_window_seconds = number_of("--rate-window", v, 1, 86400); }},
        {"--max-body",
         [&](const std::string& v) { options.max_body_bytes = number_of<std::uint64_t>("--max-body", v, 1, UINT64_MAX); }},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string flag = arguments[i];
        // Returning here skips everything after it and the required-flag checks: "--help --bogus"
        // shows the help without an error.
        if (flag == "--help" || flag == "-h") {
            command.action = CommandLineAction::show_help;
            return command;
        }
        if (flag == "--version") {
            command.action = CommandLineAction::show_version;
            return command;
        }
        // The only flag without a value; "--accept-any-file=x" is split below into
        // "--accept-any-file", which is not in the table and so is refused as unknown.
        if (flag == "--accept-any-file") {
            command.options.accept_any_file = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        // Only an argument starting with "--" is split, at its first '=': "--log=a=b.jsonl" sets
        // the log to "a=b.jsonl", and "--cert=" sets an empty certificate path that the check
        // below refuses.
        if (std::size_t equals = flag.find('='); flag.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = flag.substr(equals + 1);
            flag = flag.substr(0, equals);
            has_value = true;
        }
        // A stray positional argument also ends up here and is named in the error.
        auto handler = with_value.find(flag);
        if (handler == with_value.end())
            throw UsageError("unknown argument \"" + flag + "\" (see --help)");
        if (!has_value) {
            // The next argument is taken as the value even when it looks like a flag: "--log
            // --help" sets the log file to "--help".
            if (i + 1 >= arguments.size())
                throw UsageError(flag + " needs a value");
            value = arguments[++i];
        }
        handler->second(value);
    }
    // Checked only after the loop, so the order of flags on the command line does not matter.
    if (options.cert_file.empty() || options.key_file.empty())
        throw UsageError("--cert and --key are required (scripts/make-cert.sh DIR makes them)");
    if (options.data_dir.empty())
        throw UsageError("--data-dir is required");
    // Two zeros are allowed, since each server then picks its own free port.
    if (options.https_port != 0 && options.https_port == options.http_port)
        throw UsageError("--https-port and --http-port must differ");
    return command;
}

} // namespace yejian::standin
