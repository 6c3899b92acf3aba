/*
 * Test double for Shell: three queues of scripted answers (open dialogs, save dialogs and yes/no
 * questions) are filled ahead of time by the add_*_answer calls and consumed one per call, first
 * in first out. Every call is also recorded with its arguments, and tests read the records back as
 * copies. When a queue is empty, the call gets the cancelled answer: no paths, an empty path or
 * false. One mutex guards every queue and record, so scripting, calls and reads may come from
 * different threads.
 */
#include "platform/qt/scripted_shell.h"

namespace yejian::platform {

void ScriptedShell::add_dialog_answer(std::vector<std::string> paths)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(paths));
}

void ScriptedShell::add_save_answer(std::string path)
{
    std::lock_guard lock(mutex_);
    save_answers_.push_back(std::move(path));
}

void ScriptedShell::add_question_answer(bool yes)
{
    std::lock_guard lock(mutex_);
    question_answers_.push_back(yes);
}

// The suggested path is recorded in FileDialog's initial_folder field, and the filter is not kept.
std::string ScriptedShell::choose_save_file(const std::string& title, const std::string& suggested_path,
                                            const std::string&, QWidget* owner)
{
    std::lock_guard lock(mutex_);
    // The call is recorded before any answer is taken, so a call past the end of the script still
    // shows in save_dialogs().
    save_dialogs_.push_back({title, suggested_path, owner});
    if (save_answers_.empty())
        return {};
    // The front answer is moved out before pop_front destroys the deque's element.
    std::string path = std::move(save_answers_.front());
    save_answers_.pop_front();
    return path;
}

bool ScriptedShell::ask_yes_no(const std::string& text, const std::string& title, QWidget* owner,
                           bool yes_is_default)
{
    std::lock_guard lock(mutex_);
    questions_.push_back({text, title, owner, yes_is_default});
    if (question_answers_.empty())
        return false;
    const bool yes = question_answers_.front();
    question_answers_.pop_front();
    return yes;
}

std::vector<ScriptedShell::FileDialog> ScriptedShell::save_dialogs() const
{
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so a test can read it while other threads keep adding.
    return save_dialogs_;
}

std::vector<ScriptedShell::Question> ScriptedShell::questions() const
{
    std::lock_guard lock(mutex_);
    return questions_;
}

std::vector<std::string> ScriptedShell::choose_files(const std::string& title,
                                                     const std::string& initial_folder,
                                                     QWidget* owner)
{
    std::lock_guard lock(mutex_);
    dialogs_.push_back({title, initial_folder, owner});
    if (answers_.empty())
        return {};
    std::vector<std::string> paths = std::move(answers_.front());
    answers_.pop_front();
    return paths;
}

void ScriptedShell::show_message(const std::string& text, const std::string& title,
                                 MessageIcon icon)
{
    std::lock_guard lock(mutex_);
    messages_.push_back({text, title, icon});
}

void ScriptedShell::post_message(const std::string& text, const std::string& title,
                                 MessageIcon icon)
{
    // show_message takes mutex_ itself, so this call holds no lock; std::mutex cannot be locked
    // twice by one thread.
    show_message(text, title, icon);
}

void ScriptedShell::open_address(const std::string& address)
{
    std::lock_guard lock(mutex_);
    opened_.push_back(address);
}

std::vector<ScriptedShell::FileDialog> ScriptedShell::dialogs() const
{
    std::lock_guard lock(mutex_);
    return dialogs_;
}

std::vector<ScriptedShell::Message> ScriptedShell::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> ScriptedShell::opened_addresses() const
{
    std::lock_guard lock(mutex_);
    return opened_;
}

} // namespace yejian::platform
