// Where the journal lives by default: the XDG rule for the state folder, and this process's
// environment applied to it.

#include "journal/journal_path.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

using yejian::journal::default_journal_path;
using yejian::journal::journal_path_for;

namespace {

// journal_path_for takes the two values as optionals and returns no path when neither gives an
// absolute folder.
TEST(JournalPath, FollowsTheXdgRule)
{
    using Maybe = std::optional<std::string_view>;
    struct Case {
        Maybe xdg_state_home;
        Maybe home;
        std::optional<std::string> path;
    };
    // Trailing slashes are not doubled ("/" gives "/yejian-uploader/..."), and "~" is not expanded
    // but treated as relative, so "~/state" falls back to HOME "/".
    const Case cases[] = {
        {"/x/state", "/home/u", "/x/state/yejian-uploader/journal.sqlite3"},
        {"/x/state/", "/home/u", "/x/state/yejian-uploader/journal.sqlite3"},
        {"/", "/home/u", "/yejian-uploader/journal.sqlite3"},
        {"/带 空格/状态", std::nullopt, "/带 空格/状态/yejian-uploader/journal.sqlite3"},
        // Unset, empty and relative values are ignored.
        {std::nullopt, "/home/u", "/home/u/.local/state/yejian-uploader/journal.sqlite3"},
        {"", "/home/u/", "/home/u/.local/state/yejian-uploader/journal.sqlite3"},
        {"relative/state", "/home/u", "/home/u/.local/state/yejian-uploader/journal.sqlite3"},
        {"~/state", "/", "/.local/state/yejian-uploader/journal.sqlite3"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"", "", std::nullopt},
        {"relative", "also/relative", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(journal_path_for(c.xdg_state_home, c.home), c.path)
            << "XDG_STATE_HOME=" << c.xdg_state_home.value_or("(unset)")
            << " HOME=" << c.home.value_or("(unset)");
}

// Sets or unsets an environment variable for one scope.
class ScopedVariable {
public:
    // The old value is recorded before the change so the destructor can put it back; a null value
    // unsets the variable.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Restores the earlier value, or unsets a variable that was unset before.
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; every call passes a literal.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(JournalPath, TakesThisProcesssEnvironment)
{
    {
        ScopedVariable state("XDG_STATE_HOME", "/srv/state");
        ScopedVariable home("HOME", "/home/someone");
        EXPECT_EQ(default_journal_path(), "/srv/state/yejian-uploader/journal.sqlite3");
    }
    {
        ScopedVariable state("XDG_STATE_HOME", nullptr);
        ScopedVariable home("HOME", "/home/someone");
        EXPECT_EQ(default_journal_path(), "/home/someone/.local/state/yejian-uploader/journal.sqlite3");
    }
    {
        // With XDG_STATE_HOME empty and HOME unset, default_journal_path falls back to the
        // password-database home of the real uid.
        ScopedVariable state("XDG_STATE_HOME", "");
        ScopedVariable home("HOME", nullptr);
        const passwd* entry = getpwuid(getuid());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(default_journal_path(),
                  std::string(entry->pw_dir) + "/.local/state/yejian-uploader/journal.sqlite3");
    }
}

} // namespace
