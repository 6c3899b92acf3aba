/*
 * Works out where the journal file lives from XDG_STATE_HOME, then HOME, then the password entry
 * of the real user id. journal_path_for only joins strings and reads nothing itself.
 * default_journal_path reads the environment and the password database and passes what it finds to
 * journal_path_for.
 */
#include "journal/journal_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace yejian::journal {

namespace {

constexpr std::string_view program_folder = "yejian-uploader";
constexpr std::string_view file_name = "journal.sqlite3";

// An unset or empty value counts as not absolute, so both fall through to the next source.
bool absolute(const std::optional<std::string_view>& folder)
{
    return folder && !folder->empty() && folder->front() == '/';
}

// Trailing slashes are dropped so the result never has "//". For example, "/home/a//" joined with
// "x" gives "/home/a/x", and "/" joined with "x" gives "/x".
std::string joined(std::string_view folder, std::string_view rest)
{
    std::string path(folder);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path != "/")
        path += '/';
    path += rest;
    return path;
}

std::optional<std::string_view> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string_view(value);
}

std::optional<std::string> home_from_password_database()
{
    // sysconf gives -1 when the system sets no size, so a 16384-byte buffer is used instead.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return std::nullopt;
    return std::string(found->pw_dir);
}

} // namespace

std::optional<std::string> journal_path_for(const std::optional<std::string_view>& xdg_state_home,
                                            const std::optional<std::string_view>& home)
{
    const std::string rest = std::string(program_folder) + "/" + std::string(file_name);
    if (absolute(xdg_state_home))
        return joined(*xdg_state_home, rest);
    if (absolute(home))
        return joined(joined(*home, ".local/state"), rest);
    return std::nullopt;
}

std::optional<std::string> default_journal_path()
{
    std::optional<std::string_view> home = environment("HOME");
    std::optional<std::string> home_entry;
    if (!absolute(home)) {
        home_entry = home_from_password_database();
        // `home` now views the text in home_entry, which stays alive until journal_path_for has
        // returned.
        home = home_entry ? std::optional<std::string_view>(*home_entry) : std::nullopt;
    }
    return journal_path_for(environment("XDG_STATE_HOME"), home);
}

} // namespace yejian::journal
