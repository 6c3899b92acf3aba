#pragma once
// The one language of a yejian-cli run: English, or Chinese when the locale says so — the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides, and a value starting
// with "zh" means Chinese. Every message, status line, step name and reason sentence of the run
// is in that language; paths, the service's own words and the system's words come as they are.
// The usage text (--help) is English in both. JSON field names and words never change.
//
// The messages are one table keyed by Say, each with its English and Chinese pattern; "{0}",
// "{1}"... are filled in by say(). Counts of files go in through files_text so that English
// says "1 file" and "2 files".

#include "app/row_reason.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace yejian::cli {

// The language a locale names; null or empty values are not set.
app::Language language_of_locale(const char* lc_all, const char* lc_messages, const char* lang);

// The run's language: from the environment when first asked, unless set_run_language chose it.
app::Language run_language();
void set_run_language(app::Language language);

enum class Say {
    // a batch running
    waiting_busy,
    waiting_network,
    sending_file,
    next_file_in,
    time_left,
    batch_done,
    batch_stopped,
    not_done_count,
    // the report
    report_heading,
    report_ended,
    report_counts,
    status_running,
    status_cut_off,
    status_finished,
    status_stopped,
    state_waiting,
    state_sending,
    state_uploaded,
    state_pinning,
    state_linking,
    state_done,
    state_failed,
    column_state,
    column_board,
    column_path,
    column_outcome,
    settled,
    cut_in_upload,
    cut_after_upload,
    cut_in_pin,
    // the commands
    short_pause,
    unsure_left_out,
    nothing_at_path,
    folder_unreadable,
    no_files_in_folders,
    pinned_left_out,
    nothing_to_resume,
    resuming,
    no_such_batch,
    not_this_account,
    nothing_to_retry,
    no_failed_left,
    retrying,
    no_journal_folder,
    no_batch_yet,
    forgotten,
    space_kept,
    journal_problem,
    journal_damaged,
    journal_cannot_open,
    journal_newer,
    journal_cannot_write,
    journal_cannot_read,
    journal_account_refused,
    taken_by_another,
    not_recorded,
    nothing_left,
    journal_halted,
    batch_was_stopped,
    was_being_sent,
    resume_takes_up,
    // sync
    would_send,
    in_step,
    cannot_watch,
    watching,
    settling,
    folder_gone,
    folder_back,
    stopped_watching,
    no_folder,
    folder_not_yet,
    not_an_image,
    file_unreadable,
    // signing in
    password_prompt,
    needs_password,
    password_too_long,
    no_password_typed,
    no_password,
    sign_in_refused,
    sign_in_unreachable,
    sign_in_wrong_answer,
    lapsed_no_password,
    lapsed_again,
    lapsed,
    renewal_refused,
    renewal_failed,
    no_board_named,
    board_ambiguous,
    // the password from a file or a command
    pw_file_cannot_open,
    pw_file_cannot_read,
    pw_file_not_regular,
    pw_file_other_owner,
    pw_file_open_to_others,
    pw_file_empty,
    pw_file_too_long,
    pw_file_none,
    pw_command_cannot_run,
    pw_command_too_much,
    pw_command_signal,
    pw_command_failed,
    pw_command_nothing,
    pw_command_too_long,
    pw_command_unreadable,
    // the program's end
    stopping_on_interrupt,
    stdout_closed,
};

// The message in the run's language, its "{n}" filled with args[n].
std::string say(Say id, std::initializer_list<std::string_view> args = {});
std::string say_in(app::Language language, Say id, std::initializer_list<std::string_view> args = {});

// "1 file", "2 files" / "1 个文件".
std::string files_text(std::size_t count);
// "1 batch", "2 batches" / "1 个批次".
std::string batches_text(std::size_t count);

// "1 folder", "2 folders" / "1 个文件夹".
std::string folders_text(std::size_t count);

} // namespace yejian::cli
