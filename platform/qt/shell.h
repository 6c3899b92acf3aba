#pragma once
// What the program asks of the desktop and a test cannot click through: the open-file
// dialog, message boxes and opening web addresses. This header knows no implementation: the
// program's start-up installs the Qt one (platform/qt/qt_shell.h) with a ShellInstallation
// for as long as it runs, and a test puts a scripted one in place with ShellOverride.
//
// shell() before any shell is installed is a fault of the program. In builds with assertions
// (every build this project makes) it writes one line to stderr and aborts; in a build without
// them it writes that line once and goes on with a shell that cancels every dialog, answers
// every question 否, opens nothing and writes every box's text to stderr.

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace yejian::platform {

enum class MessageIcon { stop, information };

class Shell {
public:
    Shell() = default;
    virtual ~Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The multi-select open-file dialog, owned by owner (may be null), starting in
    // initial_folder, listing every file. The full paths of the chosen files in the dialog's
    // order, however many; none when the dialog is cancelled.
    virtual std::vector<std::string> choose_files(const std::string& title,
                                                  const std::string& initial_folder,
                                                  QWidget* owner) = 0;

    // A message box with one OK button and no owner; on the GUI thread it returns once the user
    // has closed it (from another thread it is posted, as post_message does).
    virtual void show_message(const std::string& text, const std::string& title,
                              MessageIcon icon) = 0;

    // The same box, shown without waiting for it: every window stays usable while it is open,
    // and this returns at once. From any thread.
    virtual void post_message(const std::string& text, const std::string& title,
                              MessageIcon icon) = 0;

    // The save dialog, owned by owner (may be null), offering `suggested_path` and listing the
    // files that match `filter` (Qt's form, "CSV 文件 (*.csv)"). The chosen path; empty when
    // the dialog is cancelled.
    virtual std::string choose_save_file(const std::string& title, const std::string& suggested_path,
                                         const std::string& filter, QWidget* owner) = 0;

    // A question with the buttons 是 and 否 (是 the default unless `yes_is_default` is false: a
    // question whose 是 sends something twice defaults to 否), owned by owner (may be null), on
    // the GUI thread. True for 是; false for 否 and for a box closed without an answer.
    virtual bool ask_yes_no(const std::string& text, const std::string& title, QWidget* owner,
                            bool yes_is_default = true) = 0;

    // The desktop's "open" action on a web address; whether it worked is not reported.
    virtual void open_address(const std::string& address) = 0;
};

// The shell in use, from any thread: the one put in place last and still in place.
Shell& shell();

// Puts another shell in place for the life of the scope; the one in place before (or none)
// comes back at its end. Scopes end in the reverse order they began.
class ShellOverride {
public:
    explicit ShellOverride(Shell& replacement);
    ~ShellOverride();
    ShellOverride(const ShellOverride&) = delete;
    ShellOverride& operator=(const ShellOverride&) = delete;

private:
    Shell* previous_;
};

// Owns a shell (not null) and keeps it in place for its own life, as ShellOverride does: the
// program's start-up holds one with its QtShell until its last worker is done.
class ShellInstallation {
public:
    explicit ShellInstallation(std::unique_ptr<Shell> installed);
    ~ShellInstallation();
    ShellInstallation(const ShellInstallation&) = delete;
    ShellInstallation& operator=(const ShellInstallation&) = delete;

private:
    std::unique_ptr<Shell> shell_; // declared first: outlives its time in place
    ShellOverride in_place_;
};

} // namespace yejian::platform
