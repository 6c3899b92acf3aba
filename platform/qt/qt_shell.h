#pragma once
// The program's shell: Qt's file dialog and message boxes, QDesktopServices for addresses.
// Callable from any thread; the work is done on the GUI thread.

#include "platform/qt/shell.h"

namespace yejian::platform {

class QtShell : public Shell {
public:
    std::vector<std::string> choose_files(const std::string& title,
                                          const std::string& initial_folder,
                                          QWidget* owner) override;
    void show_message(const std::string& text, const std::string& title,
                      MessageIcon icon) override;
    void post_message(const std::string& text, const std::string& title,
                      MessageIcon icon) override;
    std::string choose_save_file(const std::string& title, const std::string& suggested_path,
                                 const std::string& filter, QWidget* owner) override;
    bool ask_yes_no(const std::string& text, const std::string& title, QWidget* owner,
                            bool yes_is_default = true) override;
    void open_address(const std::string& address) override;
};

} // namespace yejian::platform
