/*
 * Gives the journal tests a temporary folder deleted on destruction, whole-file reads and writes,
 * SQL run through a fresh SQLite connection per call, and the helper program as a child process. A
 * HelperProcess joins two pipes to the child's standard input and output. The test reads the
 * child's output line by line through buffer_, may close its input so the child goes on, and reaps
 * it with wait. If the test never waited, the destructor kills and reaps the child. TempFolder's
 * destructor restores folder permissions first, so the removal is not blocked by a folder a test
 * locked.
 */
#include "journal_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace yejian::journal::testing {

namespace {

// Makes every folder below `root` writable again, so a test that took permissions away can
// still be cleaned up.
void give_back_permissions(const std::string& root)
{
    // The error_code overloads make the walk stop quietly on an unreadable or vanished entry
    // instead of throwing from a destructor.
    std::error_code error;
    // The root comes first, or the iterator could not list it at all.
    chmod(root.c_str(), 0700);
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // A folder is made readable here, before the next increment descends into it, so its
        // children can be listed. Symlinks are skipped so chmod never reaches through a link to a
        // folder outside root.
        if (it->is_directory(error) && !it->is_symlink(error))
            chmod(it->path().c_str(), 0700);
    }
}

// Owns one SQLite handle for a scope: opened read-write, created if missing, closed on
// destruction.
struct Connection {
    explicit Connection(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
        // Waits up to 5000 ms on a lock held by a journal or the helper instead of failing at once
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
    }
    ~Connection() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

// The text rows of the first column, joined by '\n'.
std::string query(const std::string& path, const std::string& sql)
{
    Connection connection(path);
    std::string result;
    char* error = nullptr;
    // Captureless, so it converts to the function pointer sqlite3_exec wants; out is &result. Rows
    // 3 and NULL in the first column give "3\nNULL".
    auto collect = [](void* out, int, char** values, char**) {
        auto& text = *static_cast<std::string*>(out);
        if (!text.empty())
            text += '\n';
        text += values[0] ? values[0] : "NULL";
        return 0;
    };
    // Rows gathered before a failing statement stay in result; the message sqlite3_exec allocated
    // is released with sqlite3_free.
    if (sqlite3_exec(connection.db, sql.c_str(), collect, &result, &error) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << (error ? error : "?");
        sqlite3_free(error);
    }
    return result;
}

} // namespace

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "journal-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, hence the writable pattern.data() and the
    // copy into path_ afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = pattern;
    // The helper may run as another user; it must be able to reach what it is given.
    chmod(path_.c_str(), 0755);
}

TempFolder::~TempFolder()
{
    give_back_permissions(path_);
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps NUL and newline bytes as given; trunc replaces any earlier content.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        ADD_FAILURE() << "cannot write " << path;
}

bool file_exists(const std::string& path)
{
    struct stat facts {};
    // lstat does not follow links, so a dangling symlink still counts as present.
    return lstat(path.c_str(), &facts) == 0;
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so results never depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

void execute_sql(const std::string& path, const std::string& sql)
{
    query(path, sql);
}

std::int64_t integer_of_sql(const std::string& path, const std::string& sql)
{
    // strtoll stops at the first newline, so several rows yield the first value; an empty result
    // or "NULL" yields 0.
    return std::strtoll(query(path, sql).c_str(), nullptr, 10);
}

std::string text_of_sql(const std::string& path, const std::string& sql)
{
    return query(path, sql);
}

bool running_as_root()
{
    return geteuid() == 0;
}

uid_t other_user_uid()
{
    // As root, the fixed id 65534 the child drops to; otherwise our own id, since the child keeps
    // ours.
    return running_as_root() ? 65534 : geteuid();
}

gid_t other_user_gid()
{
    return running_as_root() ? 65534 : getegid();
}

HelperProcess::HelperProcess(const std::vector<std::string>& arguments, Options options)
{
    int to_child[2];
    int from_child[2];
    // O_CLOEXEC keeps the unused pipe ends out of the helper; dup2 clears the flag on the copies,
    // so stdin and stdout survive execv.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // argv is built before fork because the child may only make async-signal-safe calls; each
    // pointer aims into words, alive until exec.
    std::vector<std::string> words{JOURNAL_TEST_HELPER};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const bool drop = options.as_other_user && running_as_root();

    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        // Groups and gid are changed before setuid, since after it the process may no longer
        // change them. Exit 120 marks a failed drop, 127 a failed exec.
        if (drop && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(120);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops the child's ends so closing input_ gives the child end-of-file, and its
    // exit gives read_line end-of-file.
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    if (pid_ < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
}

HelperProcess::~HelperProcess()
{
    close_input();
    if (output_ >= 0)
        close(output_);
    // A child the test never reaped is killed and waited for here, so no zombie outlives the
    // object.
    if (pid_ > 0 && !waited_) {
        kill_now();
        wait();
    }
}

std::optional<std::string> HelperProcess::read_line()
{
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        char chunk[512];
        // Blocks until the child writes or every write end is closed.
        const ssize_t got = read(output_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // At end or error the unterminated rest comes back as a last line: buffer "a\nb" yields
        // "a", then "b", then nullopt.
        if (got <= 0) {
            if (buffer_.empty())
                return std::nullopt;
            return std::exchange(buffer_, {});
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::multimap<std::string, std::string> HelperProcess::read_report()
{
    std::multimap<std::string, std::string> report;
    while (auto line = read_line()) {
        const std::size_t space = line->find(' ');
        // A line with no space becomes a key with an empty value; repeated keys are all kept.
        report.emplace(line->substr(0, space),
                       space == std::string::npos ? "" : line->substr(space + 1));
    }
    return report;
}

void HelperProcess::close_input()
{
    if (input_ >= 0)
        close(input_);
    // Reset so a second call or the destructor never closes a descriptor number reused since.
    input_ = -1;
}

int HelperProcess::wait()
{
    if (pid_ > 0 && !waited_) {
        // Retried on EINTR; waited_ makes later calls return the stored status without another
        // waitpid.
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
    }
    return status_;
}

void HelperProcess::kill_now()
{
    // Never after reaping, when the pid may already belong to another process.
    if (pid_ > 0 && !waited_)
        kill(pid_, SIGKILL);
}

} // namespace yejian::journal::testing
