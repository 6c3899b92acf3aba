#include "platform/qt/shell.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace yejian::platform {
namespace {

std::atomic<Shell*> current_shell{nullptr};

// What a build without assertions gets when nothing has been installed: every dialog is
// cancelled and every question answered 否, so nothing is sent or overwritten on the user's
// behalf, and every box's text goes to stderr so that it is not lost with the box.
class UninstalledShell final : public Shell {
public:
    std::vector<std::string> choose_files(const std::string&, const std::string&, QWidget*) override
    {
        return {};
    }
    void show_message(const std::string& text, const std::string& title, MessageIcon) override
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
    void post_message(const std::string& text, const std::string& title, MessageIcon icon) override
    {
        show_message(text, title, icon);
    }
    std::string choose_save_file(const std::string&, const std::string&, const std::string&,
                                 QWidget*) override
    {
        return {};
    }
    bool ask_yes_no(const std::string&, const std::string&, QWidget*, bool) override { return false; }
    void open_address(const std::string&) override {}
};

Shell& shell_missing()
{
#ifndef NDEBUG
    std::fputs("the desktop shell was used before one was installed\n", stderr);
    std::abort();
#else
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        std::fputs("the desktop shell was used before one was installed: dialogs are cancelled "
                   "and boxes written here\n", stderr);
    static UninstalledShell fallback;
    return fallback;
#endif
}

Shell& not_null(const std::unique_ptr<Shell>& installed)
{
    assert(installed != nullptr);
    return installed ? *installed : shell_missing();
}

} // namespace

Shell& shell()
{
    Shell* installed = current_shell.load();
    return installed ? *installed : shell_missing();
}

ShellOverride::ShellOverride(Shell& replacement)
    : previous_(current_shell.exchange(&replacement))
{
}

ShellOverride::~ShellOverride()
{
    current_shell.store(previous_);
}

ShellInstallation::ShellInstallation(std::unique_ptr<Shell> installed)
    : shell_(std::move(installed)), in_place_(not_null(shell_))
{
}

ShellInstallation::~ShellInstallation() = default;

} // namespace yejian::platform
