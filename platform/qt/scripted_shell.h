#pragma once
// A shell for tests: answers the file dialog from a script, records message boxes and
// opened addresses, and never blocks. Safe to use from several threads.

#include "platform/qt/shell.h"

#include <deque>
#include <mutex>

namespace yejian::platform {

class ScriptedShell : public Shell {
public:
    struct Message {
        std::string text;
        std::string title;
        MessageIcon icon = MessageIcon::information;
    };
    struct FileDialog {
        std::string title;
        std::string initial_folder;
        QWidget* owner = nullptr;
    };

    struct Question {
        std::string text;
        std::string title;
        QWidget* owner = nullptr;
        bool yes_is_default = true;
    };

    // The answer of the next dialog; dialogs beyond the script are cancelled (no files).
    void add_dialog_answer(std::vector<std::string> paths);
    // The answer of the next save dialog; beyond the script they are cancelled (empty path).
    void add_save_answer(std::string path);
    // The answer of the next question; beyond the script the answer is 否.
    void add_question_answer(bool yes);

    std::vector<std::string> choose_files(const std::string& title,
                                          const std::string& initial_folder,
                                          QWidget* owner) override;
    void show_message(const std::string& text, const std::string& title,
                      MessageIcon icon) override;
    // Recorded like show_message.
    void post_message(const std::string& text, const std::string& title,
                      MessageIcon icon) override;
    std::string choose_save_file(const std::string& title, const std::string& suggested_path,
                                 const std::string& filter, QWidget* owner) override;
    bool ask_yes_no(const std::string& text, const std::string& title, QWidget* owner,
                            bool yes_is_default = true) override;
    void open_address(const std::string& address) override;

    std::vector<FileDialog> dialogs() const;
    std::vector<FileDialog> save_dialogs() const; // initial_folder holds the suggested path
    std::vector<Question> questions() const;
    std::vector<Message> messages() const;
    std::vector<std::string> opened_addresses() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::vector<std::string>> answers_;
    std::deque<std::string> save_answers_;
    std::deque<bool> question_answers_;
    std::vector<FileDialog> dialogs_;
    std::vector<FileDialog> save_dialogs_;
    std::vector<Question> questions_;
    std::vector<Message> messages_;
    std::vector<std::string> opened_;
};

} // namespace yejian::platform
