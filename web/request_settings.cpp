#include "web/request_settings.h"

#include "text/text_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace yejian::web {
namespace {

std::string environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The system's bundle is a file of a few hundred KiB; this only keeps a wrong path from
// filling memory.
constexpr std::uint64_t system_ca_bundle_limit = 64 * 1024 * 1024;

// The whole file when it is a regular file of at most `limit` bytes, else "". Opened without
// blocking and checked again once open, so a FIFO put in its place meanwhile is not read.
std::string read_regular_file(const std::string& path, std::uint64_t limit)
{
    if (path.empty() || !ca_bundle_problem(path, limit).empty())
        return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    std::string content;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) <= limit) {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || content.size() + static_cast<std::size_t>(got) > limit) {
                if (got != 0)
                    content.clear(); // failed, or grew past the limit while read
                break;
            }
            content.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return content;
}

std::string size_words(std::uint64_t bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// A value from the environment as one harmless piece of a line.
std::string shown(std::string_view value)
{
    std::string text;
    for (const char c : value.substr(0, 500)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            constexpr char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        } else {
            text += c;
        }
    }
    return value.size() > 500 ? text + "..." : text;
}

} // namespace

RequestSettings RequestSettings::from_environment()
{
    RequestSettings settings;
    settings.connect_to = parse_connect_to(environment_value("YEJIAN_CONNECT_TO"));
    settings.extra_ca_bundle = environment_value("YEJIAN_CA_BUNDLE");
    return settings;
}

std::vector<std::string> parse_connect_to(std::string_view value)
{
    std::vector<std::string> entries;
    for (const std::string& piece : text::cut_at(value, ",")) {
        std::string entry = text::trim_blanks(piece);
        if (!entry.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::string ca_bundle_problem(const std::string& path, std::uint64_t limit)
{
    struct stat status {};
    if (path.empty())
        return "no file named";
    if (::stat(path.c_str(), &status) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (static_cast<std::uint64_t>(status.st_size) > limit)
        return "larger than " + size_words(limit);
    return {};
}

std::string trusted_ca_pem(const std::string& system_bundle, const std::string& extra_bundle)
{
    std::string pem = read_regular_file(system_bundle, system_ca_bundle_limit);
    // PEM blocks need a line break between them; a file may end without one.
    if (!pem.empty() && !pem.ends_with('\n'))
        pem += '\n';
    pem += read_regular_file(extra_bundle, extra_ca_bundle_limit);
    return pem;
}

std::string test_hook_notice(std::string_view program_name)
{
    const std::string prefix = std::string(program_name) + ": test hook ";
    std::string notice;
    const std::string connect_to = environment_value("YEJIAN_CONNECT_TO");
    for (const std::string& entry : parse_connect_to(connect_to))
        notice += prefix + "YEJIAN_CONNECT_TO reroutes connections (HOST:PORT:TO-HOST:TO-PORT): " + shown(entry) + "\n";
    const std::string bundle = environment_value("YEJIAN_CA_BUNDLE");
    if (!bundle.empty()) {
        const std::string problem = ca_bundle_problem(bundle);
        if (problem.empty())
            notice += prefix + "YEJIAN_CA_BUNDLE trusts the certificate authorities in " + shown(bundle) +
                      " besides the system's\n";
        else
            notice += prefix + "YEJIAN_CA_BUNDLE refused, " + shown(bundle) + " is left out: " + problem + "\n";
    }
    return notice;
}

} // namespace yejian::web
