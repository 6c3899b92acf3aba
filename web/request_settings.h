#pragma once
// Where connections go and which certificate authorities are trusted. The program takes both
// from its environment; tests and the local stand-in of the service use them to reach a
// server on this machine under the service's own host name.
//
//   YEJIAN_CONNECT_TO  comma-separated HOST:PORT:CONNECT-HOST:CONNECT-PORT entries: a request
//                      for HOST:PORT connects to CONNECT-HOST:CONNECT-PORT instead, while its
//                      address, Host header and certificate check keep HOST.
//   YEJIAN_CA_BUNDLE   a PEM file of CA certificates trusted besides the system's own: a
//                      regular file of at most 4 MiB, else it is left out (a FIFO or a device
//                      is never opened, so it cannot hold the program up).
//
// Both are test hooks in the shipped programs, and whoever sets them decides where the
// program's connections go and whom it trusts; so each program names them on stderr at its
// start (test_hook_notice).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yejian::web {

struct RequestSettings {
    std::vector<std::string> connect_to;
    // The system's CA bundle; empty means libcurl's built-in default.
    std::string system_ca_bundle;
    // Extra CA certificates trusted as well; empty means none.
    std::string extra_ca_bundle;

    static RequestSettings from_environment();
};

// The entries of a YEJIAN_CONNECT_TO value: cut at ",", trimmed of spaces, empty ones left out.
std::vector<std::string> parse_connect_to(std::string_view value);

// The largest extra CA bundle read; certificates of a test authority take a few KiB.
inline constexpr std::uint64_t extra_ca_bundle_limit = 4 * 1024 * 1024;

// Why the file at `path` cannot serve as a CA bundle of at most `limit` bytes, in a few
// English words ("not a regular file", "larger than 4 MiB", "cannot be read: ..."); "" when
// it can. Only stat() looks at it: nothing is opened.
std::string ca_bundle_problem(const std::string& path, std::uint64_t limit = extra_ca_bundle_limit);

// The PEM text of every trusted CA: the system bundle followed by the extra one. A file that
// cannot be read, is no regular file or is too large (the extra one past
// extra_ca_bundle_limit) adds nothing.
std::string trusted_ca_pem(const std::string& system_bundle, const std::string& extra_bundle);

// What the test hooks of the environment change, as lines "PROGRAM: ..." for stderr: each
// rerouting of YEJIAN_CONNECT_TO, and the extra CA file trusted (or why it is refused). ""
// when neither is set. Values are shown with control characters made visible, so no value can
// write a line of its own.
std::string test_hook_notice(std::string_view program_name);

} // namespace yejian::web
