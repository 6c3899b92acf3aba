#pragma once
// The account's password, held in exactly one place. It comes from YEJIAN_PASSWORD, from a file
// or a command (password_file.h, password_command.h) or is read from the terminal (/dev/tty)
// with echo off; the sign-in wipes it once its form body is sent (a batch keeps it, in memory
// locked out of swap, to sign in again when its session lapses), and what is left is wiped
// when the holder goes.
//
// The holder's text has its whole capacity reserved before the first byte goes in and is never
// moved, copied or grown, so no reallocation leaves a copy behind where no wipe can reach it.
//
// YEJIAN_PASSWORD: the value is copied into the holder, then overwritten with zero bytes where
// it stands in the process's environment block (which /proc/PID/environ shows, and which the
// process owns and may write) and the variable is removed, all before the program starts any
// thread that reads the environment. Nothing can wipe the copies other processes hold (the
// shell that set it, a parent's own environment): a password typed when asked has none.

#include <cstddef>
#include <string>

namespace yejian::cli {

class SecretText {
public:
    // More than any password; a longer one is refused rather than cut.
    static constexpr std::size_t capacity = 1024;

    SecretText();
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    // False (and nothing added) when the text would pass the capacity.
    bool append(char c);
    // Takes off the last character, wiping it.
    void drop_last();
    bool empty() const { return text_.empty(); }
    // For the sign-in, which wipes it.
    std::string& text() { return text_; }
    void wipe();
    // Whether its memory is kept out of swap (false where the process may lock no memory).
    bool locked() const { return locked_; }

private:
    std::string text_;
    bool locked_ = false;
};

enum class PasswordSource {
    given,       // the holder has it
    none,        // no variable, or no terminal to ask on
    too_long,    // longer than SecretText::capacity
    cancelled,   // the terminal reached its end before a line was typed
};

// Takes YEJIAN_PASSWORD out of the environment into `secret` (see above). An unset or empty
// variable gives `none` and leaves the environment as it was.
PasswordSource take_password_from_environment(SecretText& secret);

// The first line of what `fd` gives, read into `secret`: a line feed, CR LF or the end of the
// input ends it, and is not kept. Whatever was read past the line is wiped, not kept.
enum class FirstLine { taken, empty, too_long, unreadable };
FirstLine read_first_line(int fd, SecretText& secret);

// Asks on the controlling terminal: `prompt`, then one line read with echo off. `none` when
// the process has no terminal.
PasswordSource read_password_from_terminal(SecretText& secret, const std::string& prompt);

} // namespace yejian::cli
