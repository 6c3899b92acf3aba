/*
 * Serialises every write to stdout and stderr under one mutex and keeps a single status line on a
 * terminal. Each write erases the status line, writes, then redraws and flushes it. After each
 * stdout write, note_failed_out_locked checks the stream's error flag. The first failure sets
 * out_closed_, which stops later stdout writes, and tell_closed runs the handler once the lock is
 * released. urgent_message never waits: when the lock is held, it writes to the stderr descriptor
 * directly.
 */
#include "cli/console.h"

#include "cli/output_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace yejian::cli {
namespace {

// To the start of the line, and everything on it erased.
constexpr std::string_view erase_line = "\r\x1B[K";
// Used when the terminal size cannot be read or reports one column or fewer; the status line then
// gets 79 columns.
constexpr std::size_t fallback_width = 80;

void write_text(std::FILE* file, std::string_view text)
{
    // The result is not checked here; a failure surfaces through ferror in note_failed_out_locked.
    std::fwrite(text.data(), 1, text.size(), file);
}

} // namespace

Console::Console(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

void Console::on_output_closed(std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    on_output_closed_ = std::move(handler);
}

bool Console::note_failed_out_locked()
{
    // ferror stays set once raised, so closed_told_ is what makes this true only on the first
    // failed write.
    if (!std::ferror(out_) || closed_told_)
        return false;
    out_closed_ = true;
    closed_told_ = true;
    return true;
}

void Console::tell_closed(bool first_failure)
{
    if (!first_failure)
        return;
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied under the lock but called outside it: the mutex is not recursive,
        // so a handler that writes to this Console would otherwise deadlock.
        handler = on_output_closed_;
    }
    if (handler)
        handler();
}

void Console::draw_status_line(bool draw)
{
    std::lock_guard lock(mutex_);
    draw_status_ = draw && ::isatty(::fileno(out_)) == 1;
}

std::size_t Console::status_width() const
{
    winsize size{};
    // Only widths above one are taken, because status() subtracts one; a width of 1 would leave
    // zero columns.
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return fallback_width;
}

void Console::erase_status_locked()
{
    if (!status_.empty() && !out_closed_)
        write_text(out_, erase_line);
}

void Console::draw_status_locked()
{
    if (out_closed_)
        return;
    if (!status_.empty())
        write_text(out_, status_);
    // Flushed even with no status line, so the text just written is out at once.
    std::fflush(out_);
}

void Console::status(std::string_view text)
{
    bool first_failure = false;
    {
        std::lock_guard lock(mutex_);
        if (!draw_status_ || out_closed_)
            return;
        // One column short of the width: a line that fills it would wrap on some terminals, and
        // \r would then go back to the wrong line.
        status_ = fit_to_width(terminal_text(text), status_width() - 1);
        write_text(out_, erase_line);
        draw_status_locked();
        first_failure = note_failed_out_locked();
    }
    tell_closed(first_failure);
}

void Console::clear_status()
{
    bool first_failure = false;
    {
        std::lock_guard lock(mutex_);
        erase_status_locked();
        status_.clear();
        // Status line erased and cleared even when stdout is closed, so a later out() draws
        // nothing stale.
        if (!out_closed_)
            std::fflush(out_);
        first_failure = note_failed_out_locked();
    }
    tell_closed(first_failure);
}

void Console::out(std::string_view text)
{
    bool first_failure = false;
    {
        std::lock_guard lock(mutex_);
        if (out_closed_)
            return;
        erase_status_locked();
        write_text(out_, text);
        draw_status_locked();
        first_failure = note_failed_out_locked();
    }
    tell_closed(first_failure);
}

void Console::message(std::string_view text)
{
    std::lock_guard lock(mutex_);
    message_locked(text);
}

void Console::urgent_message(std::string_view text)
{
    // try_to_lock lets the signal thread go on when a stdout write is blocked on a full pipe.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        message_locked(text);
        return;
    }
    const std::string line = "\nyejian-cli: " + terminal_text(text) + "\n";
    // Bypasses err_'s stdio buffer, which the thread holding the lock may be writing through.
    [[maybe_unused]] const ssize_t written = ::write(::fileno(err_), line.data(), line.size());
}

void Console::message_locked(std::string_view text)
{
    erase_status_locked();
    // stdout is flushed before stderr is written, so on a shared terminal the lines keep their
    // order.
    if (!out_closed_)
        std::fflush(out_);
    write_text(err_, "yejian-cli: ");
    write_text(err_, terminal_text(text));
    write_text(err_, "\n");
    std::fflush(err_);
    draw_status_locked();
}

void Console::err(std::string_view text)
{
    std::lock_guard lock(mutex_);
    erase_status_locked();
    if (!out_closed_)
        std::fflush(out_);
    // Line feeds and tabs are the text's own layout; everything between them is made harmless.
    for (std::size_t start = 0; start < text.size();) {
        // A missing separator gives npos, which becomes the text's size. For "a\tb", the loop
        // writes "a", then the tab, then "b", and stops when start reaches 4.
        const std::size_t end = std::min(text.find_first_of("\n\t", start), text.size());
        write_text(err_, terminal_text(text.substr(start, end - start)));
        if (end < text.size())
            write_text(err_, text.substr(end, 1));
        start = end + 1;
    }
    std::fflush(err_);
    draw_status_locked();
}

} // namespace yejian::cli
