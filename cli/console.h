#pragma once
// Where the terminal program writes: results on stdout, messages on stderr, and on a terminal
// one status line redrawn in place at the bottom of stdout. Every write goes through here,
// under one lock, so a message from the signal-watching thread and the batch's own lines never
// mix, and a message or a result line never lands in the middle of the status line: it is
// cleared first and drawn again after.
//
// Each write is flushed at once: a script reading the output sees a file's line as soon as
// the file is done, and an interrupted program has lost none.
//
// A stdout that can no longer be written (its reader gone: `yejian-cli report | head`, a
// terminal closed) is noticed at the first write that fails: from then on nothing more is
// written there, and the handler given to on_output_closed runs once, outside the lock.

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace yejian::cli {

class Console {
public:
    Console(std::FILE* out = stdout, std::FILE* err = stderr);

    // Called once, on the writing thread, when a write to stdout first fails.
    void on_output_closed(std::function<void()> handler);
    bool output_closed() const { return out_closed_; }

    // Whether the status line is drawn: only on a terminal, and only when told so.
    void draw_status_line(bool draw);
    bool drawing_status_line() const { return draw_status_; }

    // Replaces the status line; cut to the terminal's width. Nothing when not drawing.
    void status(std::string_view text);
    // Removes the status line for good (until the next status()).
    void clear_status();
    // Writes `text` as it is to stdout (lines included).
    void out(std::string_view text);
    // "yejian-cli: " + text + a line feed, on stderr; control characters and bytes that are not
    // UTF-8 are made harmless for a terminal (see terminal_text).
    void message(std::string_view text);
    // As message(), but never waits: when another write holds the lock (stdout may be a full
    // pipe nobody reads), the line goes straight to stderr. For the signal-watching thread,
    // which must stay free to take a second signal.
    void urgent_message(std::string_view text);
    // Lines on stderr as they are but for the same care for a terminal, line feeds and tabs kept.
    void err(std::string_view text);

private:
    void message_locked(std::string_view text);
    void erase_status_locked();
    void draw_status_locked();
    std::size_t status_width() const;

    std::mutex mutex_;
    std::FILE* out_;
    std::FILE* err_;
    bool draw_status_ = false;
    std::string status_; // the line as it stands now; empty when none is shown
    std::atomic<bool> out_closed_ = false;
    bool closed_told_ = false; // under the lock
    std::function<void()> on_output_closed_;

    // After a write to stdout, under the lock: whether it is the first that failed.
    bool note_failed_out_locked();
    void tell_closed(bool first_failure);
};

} // namespace yejian::cli
