#pragma once
// What the journal tests share: a temporary folder removed afterwards, SQLite reached directly
// (to build old or strange files and to look at what the journal wrote), whole-file reads and
// writes, and the helper program run as a second process (journal_test_helper; as the user
// "nobody" when the tests run as root, so that file permissions bind it).

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace yejian::journal::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::vector<std::string> names_in(const std::string& folder);   // sorted

// Runs SQL on the file through a connection of its own; fails the test on an SQLite error.
void execute_sql(const std::string& path, const std::string& sql);
std::int64_t integer_of_sql(const std::string& path, const std::string& sql);
std::string text_of_sql(const std::string& path, const std::string& sql);

// The helper program in a process of its own. Its standard output is read a line at a time;
// closing its standard input tells it to go on.
class HelperProcess {
public:
    struct Options {
        bool as_other_user = false;   // as "nobody" when the tests run as root
    };
    HelperProcess(const std::vector<std::string>& arguments, Options options);
    HelperProcess(const std::vector<std::string>& arguments) : HelperProcess(arguments, Options{}) {}
    ~HelperProcess();

    pid_t pid() const { return pid_; }
    // The next line of its output; none at its end.
    std::optional<std::string> read_line();
    // Its output until it ends, as "key value" lines gathered by key.
    std::multimap<std::string, std::string> read_report();
    void close_input();
    // Waits for it to end; its exit status as waitpid gives it.
    int wait();
    void kill_now();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    bool waited_ = false;
    int status_ = 0;
};

// The uid the helper runs as with as_other_user, and whether it differs from ours.
bool running_as_root();
uid_t other_user_uid();
gid_t other_user_gid();

} // namespace yejian::journal::testing
