/*
 * Holds every message of the run as one table of English and Chinese patterns, indexed by the Say
 * value itself, and picks one of the two languages for the whole run. run_language reads the
 * locale variables once and keeps the answer in an atomic, unless set_run_language sets it. say
 * and say_in take the pattern in that language and fill its numbered holes with the arguments
 * given. The counted helpers put a number before a word, choosing the English singular or plural,
 * or the one Chinese form.
 */
#include "cli/language.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace yejian::cli {
namespace {

// One row of the table. The id is read only by in_order, which checks at compile time that row i
// holds Say value i; say_in relies on that when it indexes the table by the value.
struct Message {
    Say id;
    std::string_view english;
    std::string_view chinese;
};

// In the order of Say. The Chinese words are the windows' own: 服务器 for the service, 响应 for
// its answer, pin, 画板 for a board.
constexpr Message messages[] = {
    {Say::waiting_busy, "the service is busy; waiting since {0}, next try of the {1} at {2}",
     "服务器繁忙，自 {0} 起等待，{2} 再次{1}"},
    {Say::waiting_network, "waiting for the network since {0}, next try of the {1} at {2}",
     "自 {0} 起等待网络，{2} 再次{1}"},
    {Say::sending_file, " · sending {0}", " · 正在上传 {0}"},
    {Say::next_file_in, " · next file in {0} s", " · {0} 秒后上传下一个文件"},
    {Say::time_left, " · about {0} h {1} min left", " · 约剩 {0} 小时 {1} 分钟"},
    {Say::batch_done, "done: {0}, √ {1}, × {2}", "完成：{0}，√ {1}，× {2}"},
    {Say::batch_stopped, "stopped: {0}, √ {1}, × {2}", "已停止：{0}，√ {1}，× {2}"},
    {Say::not_done_count, ", {0} not done", "，{0}未完成"},
    {Say::report_heading, "batch {0} of {1}, started {2}", "批次 {0}（{1}），开始于 {2}"},
    {Say::report_ended, ", ended {0}", "，结束于 {0}"},
    {Say::report_counts, ", {0}: {1}, √ {2}, × {3}", "，{0}：{1}，√ {2}，× {3}"},
    {Say::status_running, "running", "进行中"},
    {Say::status_cut_off, "cut-off", "已中断"},
    {Say::status_finished, "finished", "已完成"},
    {Say::status_stopped, "stopped", "已停止"},
    {Say::state_waiting, "waiting", "等待中"},
    {Say::state_sending, "sending", "上传中"},
    {Say::state_uploaded, "uploaded", "已上传"},
    {Say::state_pinning, "pinning", "建 pin 中"},
    {Say::state_linking, "linking", "设置来源中"},
    {Say::state_done, "done", "完成"},
    {Say::state_failed, "failed", "失败"},
    {Say::column_state, "state", "状态"},
    {Say::column_board, "board", "画板"},
    {Say::column_path, "path", "路径"},
    {Say::column_outcome, "pin address or reason", "pin 地址或原因"},
    {Say::settled, ", settled", "，已了结"},
    {Say::cut_in_upload, "cut off during its upload: no pin was asked for", "上传中被中断：没有请求建 pin"},
    {Say::cut_after_upload, "uploaded, cut off before its pin was asked for", "已上传，在请求建 pin 之前被中断"},
    {Say::cut_in_pin, "cut off while its pin was made: it may already be a pin", "建 pin 时被中断：这个 pin 可能已经建成"},
    {Say::short_pause, "a pause of {0} s is shorter than {1} s: the service may refuse uploads that come faster",
     "间隔 {0} 秒短于 {1} 秒：服务器可能拒绝更快的上传"},
    {Say::unsure_left_out, "left out {0} whose pins may already exist (--include-unsure sends them again)",
     "略过 {0}：它们的 pin 可能已经建成（加 --include-unsure 会再次上传）"},
    {Say::nothing_at_path, "no file or folder to upload at {0}", "{0} 处没有可上传的文件或文件夹"},
    {Say::folder_unreadable, "cannot read the folder {0} ({1}): the files in it are left out",
     "无法读取文件夹 {0}（{1}）：其中的文件已略过"},
    {Say::no_files_in_folders, "nothing to upload: the folders given hold no files",
     "没有可上传的文件：给出的文件夹里没有文件"},
    {Say::pinned_left_out,
     "left out {0} already pinned on this board, or perhaps pinned (--again sends them too)",
     "略过 {0}：已经在这个画板上建成 pin，或者可能已建成（加 --again 也会上传）"},
    {Say::nothing_to_resume, "nothing to resume: no batch of this account was cut off with files left",
     "没有要续传的：这个账号没有留下未完成文件的中断批次"},
    {Say::resuming, "resuming {0} that a cut-off batch left", "续传中断批次留下的 {0}"},
    {Say::no_such_batch, "the upload journal holds no batch {0}", "上传记录中没有批次 {0}"},
    {Say::not_this_account, "batch {0} is not this account's", "批次 {0} 不属于这个账号"},
    {Say::nothing_to_retry, "nothing to retry: the upload journal holds no batch of this account",
     "没有要重试的：上传记录中没有这个账号的批次"},
    {Say::no_failed_left, "nothing to retry: batch {0} has no failed files left to retry",
     "没有要重试的：批次 {0} 没有待重试的失败文件"},
    {Say::retrying, "retrying {0} that failed in batch {1}", "重试批次 {1} 中失败的 {0}"},
    {Say::no_journal_folder, "no upload journal: no folder to keep it in (HOME is not set)",
     "没有上传记录：没有存放它的文件夹（HOME 未设置）"},
    {Say::no_batch_yet, "the upload journal holds no batch yet", "上传记录中还没有批次"},
    {Say::forgotten, "removed {0} ({1}) started before {2}", "已删除 {2} 之前开始的 {0}（{1}）"},
    {Say::space_kept, "the space they took stays in the journal for new batches: another program was using it",
     "它们占用的空间留在上传记录中供新批次使用：当时另一个程序正在使用上传记录"},
    {Say::journal_problem, "upload journal: {0}", "{0}"},
    {Say::journal_damaged, "the file was damaged; it was set aside under another name and a new one was begun",
     "上传记录文件已损坏，已改名保留，并新建了一份上传记录。"},
    {Say::journal_cannot_open, "it cannot be opened; this upload goes on unrecorded",
     "无法打开上传记录，本次上传照常进行，但不会被记录。"},
    {Say::journal_newer, "it was written by a newer version of the program and is left untouched; this upload goes on unrecorded",
     "上传记录由较新版本的程序写成，本程序不会改动它；本次上传照常进行，但不会被记录。"},
    {Say::journal_cannot_write, "it cannot be written; this upload goes on unrecorded",
     "无法写入上传记录，本次上传照常进行，但不会被记录。"},
    {Say::journal_cannot_read, "it cannot be read; this upload goes on unrecorded",
     "无法读取上传记录，本次上传照常进行，但不会被记录。"},
    {Say::journal_account_refused, "the account name cannot go into it; this upload goes on unrecorded",
     "账号名称不能写入上传记录，本次上传照常进行，但不会被记录。"},
    {Say::taken_by_another, "{0}: another program took this file up meanwhile; left out",
     "{0}：另一个程序已先接手这个文件，已略过"},
    {Say::not_recorded, "upload journal: no folder to keep it in (HOME is not set); the batch is not recorded",
     "上传记录：没有存放它的文件夹（HOME 未设置），本批次不会被记录"},
    {Say::nothing_left, "nothing left to send", "没有剩下要上传的文件"},
    {Say::journal_halted,
     "the upload journal could no longer be written: the batch stopped before its next request, so that nothing "
     "goes out unrecorded; `yejian-cli resume` takes up the {1} not done once the journal can be written",
     "上传记录写不进去了{0}：为了不在无记录时发出请求，批次在下一个请求之前停止了；上传记录能写入后，"
     "`yejian-cli resume` 会接着上传未完成的 {1}"},
    {Say::batch_was_stopped, "the batch was stopped", "批次已停止"},
    {Say::was_being_sent, "; {0} was being sent", "；当时正在上传 {0}"},
    {Say::resume_takes_up, "; `yejian-cli resume` takes up the {0} not done",
     "；`yejian-cli resume` 会接着上传未完成的 {0}"},
    {Say::would_send, "{0} would be sent; nothing was sent", "将会上传 {0}；这次没有上传任何文件"},
    {Say::in_step, "nothing new to send: the board is in step with the folders", "没有新文件要上传：画板与文件夹已经一致"},
    {Say::cannot_watch, "cannot watch the folders: {0}", "无法监视文件夹：{0}"},
    {Say::watching, "watching {0} for new images", "正在监视 {0}，等待新图片"},
    {Say::settling, "waiting for {0} to settle ({1})", "等待 {0} 写完（{1}）"},
    {Say::folder_gone, "{0} went away; waiting for it to come back", "{0} 不见了；等待它回来"},
    {Say::folder_back, "{0} is back", "{0} 回来了"},
    {Say::stopped_watching, "stopped watching", "已停止监视"},
    {Say::no_folder, "no folder at {0}", "{0} 处没有文件夹"},
    {Say::folder_not_yet, "{0} is not there yet; waiting for it", "{0} 还不存在；等待它出现"},
    {Say::not_an_image, "not a JPEG, PNG, GIF, WebP or BMP file", "不是 JPEG、PNG、GIF、WebP 或 BMP 文件"},
    {Say::file_unreadable, "the file cannot be read", "无法读取文件"},
    {Say::password_prompt, "Password for {0}: ", "{0} 的密码："},
    {Say::needs_password,
     "needs the account's password: use --password-file or --password-command, set YEJIAN_PASSWORD or "
     "YEJIAN_PASSWORD_FILE, or run it on a terminal to type it when asked",
     "需要账号的密码：用 --password-file 或 --password-command，设置 YEJIAN_PASSWORD 或 YEJIAN_PASSWORD_FILE，"
     "或者在终端上运行，按提示输入"},
    {Say::password_too_long, "the password is longer than {0} bytes", "密码超过 {0} 字节"},
    {Say::no_password_typed, "no password was typed", "没有输入密码"},
    {Say::no_password, "no password", "没有密码"},
    {Say::sign_in_refused, "the service refused the sign-in of {0} (a wrong address or password?): {1}",
     "服务器拒绝了 {0} 的登录（地址或密码错了？）：{1}"},
    {Say::sign_in_unreachable, "could not reach the service to sign in: {0}", "登录时连不上服务器：{0}"},
    {Say::sign_in_wrong_answer,
     "the service answered the sign-in wrongly, a fault on its side; try again later: {0}",
     "服务器对登录的响应有误，是它那边的故障；请稍后再试：{0}"},
    {Say::lapsed_no_password,
     "the session with the service lapsed and no password is at hand to sign {0} in again; the batch stops",
     "与服务器的会话已失效，没有密码可以为 {0} 重新登录；批次停止"},
    {Say::lapsed_again,
     "the session with the service lapsed soon after the last sign-in; signing {0} in again at {1} (a password "
     "goes out at most once every {2} s)",
     "与服务器的会话在上次登录后不久就失效了；{1} 为 {0} 重新登录（密码最多每 {2} 秒发送一次）"},
    {Say::lapsed, "the session with the service lapsed; signing {0} in again", "与服务器的会话已失效；正在为 {0} 重新登录"},
    {Say::renewal_refused, "the service refused the new sign-in of {0} (has the password changed?): {1}; the batch stops",
     "服务器拒绝了 {0} 的重新登录（密码改了吗？）：{1}；批次停止"},
    {Say::renewal_failed, "could not sign {0} in again: {1}; the batch stops", "无法为 {0} 重新登录：{1}；批次停止"},
    {Say::no_board_named, "no board \"{0}\" among the account's boards:", "账号的画板中没有“{0}”："},
    {Say::board_ambiguous, "\"{0}\" names more than one board; give its id:", "“{0}”对应不止一个画板；请给出它的编号："},
    {Say::pw_file_cannot_open, "cannot open the password file {0}: {1}",
     "打不开密码文件 {0}：{1}"},
    {Say::pw_file_cannot_read, "cannot read the password file {0}: {1}",
     "无法读取密码文件 {0}：{1}"},
    {Say::pw_file_not_regular, "the password file {0} is not a regular file",
     "密码文件 {0} 不是普通文件"},
    {Say::pw_file_other_owner, "refused the password file {0}: it belongs to another user (user id {1}); it must be your own",
     "拒绝使用密码文件 {0}：它属于另一个用户（用户编号 {1}）；它必须是你自己的"},
    {Say::pw_file_open_to_others, "refused the password file {0}: other users may read or change it (mode {1}); make it yours alone: chmod 600 {0}",
     "拒绝使用密码文件 {0}：其他用户可以读取或修改它（权限 {1}）；请只留给自己：chmod 600 {0}"},
    {Say::pw_file_empty, "the password file {0} holds no password: its first line is empty",
     "密码文件 {0} 里没有密码：第一行是空的"},
    {Say::pw_file_too_long, "the password in {0} is longer than {1} bytes",
     "{0} 中的密码超过 {1} 字节"},
    {Say::pw_file_none, "the password file {0} gave no password",
     "密码文件 {0} 没有给出密码"},
    {Say::pw_command_cannot_run, "cannot run the password command: {0}",
     "无法运行密码命令：{0}"},
    {Say::pw_command_too_much, "the password command printed more than a password (over 1 MiB)",
     "密码命令输出的不只是密码（超过 1 MiB）"},
    {Say::pw_command_signal, "the password command was ended by signal {0}",
     "密码命令被信号 {0} 终止"},
    {Say::pw_command_failed, "the password command failed (exit status {0})",
     "密码命令失败（退出状态 {0}）"},
    {Say::pw_command_nothing, "the password command printed no password",
     "密码命令没有输出密码"},
    {Say::pw_command_too_long, "the password command printed a password longer than {0} bytes",
     "密码命令输出的密码超过 {0} 字节"},
    {Say::pw_command_unreadable, "cannot read the password command's output",
     "无法读取密码命令的输出"},
    {Say::stopping_on_interrupt,
     "stopping: a file being sent is cut off and kept for `yejian-cli resume` (interrupt again to quit at once)",
     "正在停止：如有正在上传的文件，它被中断，留给 `yejian-cli resume`（再次中断立即退出）"},
    {Say::stdout_closed, "stdout was closed: stopping; a file being sent is cut off and kept for `yejian-cli resume`",
     "标准输出已关闭：正在停止；如有正在上传的文件，它被中断，留给 `yejian-cli resume`"},
};

// The check behind the static_assert: each row's id must equal its index, and the row count must
// be one more than stdout_closed, taken as the last Say. A new Say therefore needs its row at the
// same place in the table. One added after stdout_closed also needs this count to name the new
// last value, or a row missing at the end would pass, and say_in would give an empty string for
// it.
constexpr bool in_order()
{
    for (std::size_t i = 0; i < std::size(messages); ++i)
        if (messages[i].id != static_cast<Say>(i))
            return false;
    return std::size(messages) == static_cast<std::size_t>(Say::stdout_closed) + 1;
}
// Compilation stops here whenever the table and Say fall out of step.
static_assert(in_order(), "the messages follow the order of Say, one each");

// 0: not chosen yet, 1 English, 2 Chinese. Read from the signal-watching thread too.
std::atomic<int> chosen{0};

// A locale variable counts only when it is present and not empty.
bool set(const char* value) { return value && *value; }

// Copies the pattern byte by byte and replaces each "{d}" of a single digit with args[d]. Scanning
// bytes suits the Chinese patterns too, since the bytes of the braces and digits never occur
// inside a multi-byte UTF-8 sequence. Holes may come in any order and more than once, as each
// language's sentence needs; the Chinese of forgotten begins with {2}.
std::string filled(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The hole needs both its braces within the pattern, so a "{" among the last two bytes is
        // copied as text. "{10}" does not match either, so only arguments 0 to 9 can be named.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9' &&
            pattern[i + 2] == '}') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '0');
            // A hole whose number has no argument is left out of the text, and an argument that no
            // hole names is not written at all. For example, say(Say::batch_done, {"3 files"})
            // gives "done: 3 files, √ , × ".
            if (n < args.size())
                text += *(args.begin() + n);
            // Skips the digit and the closing brace; the loop's own step passes the opening one.
            i += 2;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

// Puts the count, a space and the word. English takes one only for a count of exactly 1 and many
// otherwise, so 0 gives "0 files". Chinese has one form, so 2 gives "2 个文件".
std::string counted(std::size_t count, std::string_view one, std::string_view many, std::string_view chinese)
{
    // Asks run_language each time, so the word follows the run's current choice.
    if (run_language() == app::Language::chinese)
        return std::to_string(count) + " " + std::string(chinese);
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace

// Takes the first of the three that is set, in the order LC_ALL, LC_MESSAGES, LANG, and only that
// one decides. LC_ALL="C" with LANG="zh_CN.UTF-8" gives English, while an empty LC_ALL is passed
// over and the same LANG gives Chinese. None set gives English; the test is a plain prefix, so any
// value beginning "zh" counts.
app::Language language_of_locale(const char* lc_all, const char* lc_messages, const char* lang)
{
    const char* value = set(lc_all) ? lc_all : set(lc_messages) ? lc_messages : set(lang) ? lang : nullptr;
    return value && std::string_view(value).starts_with("zh") ? app::Language::chinese : app::Language::english;
}

// Reads the environment only while chosen is still 0, then stores 1 or 2 so later calls and other
// threads get the same answer without reading it again. A change to the locale variables after the
// first call has no effect.
app::Language run_language()
{
    int value = chosen.load();
    if (value == 0) {
        const app::Language language =
            language_of_locale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
        value = language == app::Language::chinese ? 2 : 1;
        chosen.store(value);
    }
    return value == 2 ? app::Language::chinese : app::Language::english;
}

// Stores the same 1 or 2 coding that run_language uses; once this has run, the environment is
// never read for the language.
void set_run_language(app::Language language) { chosen.store(language == app::Language::chinese ? 2 : 1); }

std::string say_in(app::Language language, Say id, std::initializer_list<std::string_view> args)
{
    const auto index = static_cast<std::size_t>(id);
    // The enum value is the row index, as in_order guarantees. A value outside the table gives an
    // empty string rather than reading past it.
    if (index >= std::size(messages))
        return {};
    const Message& message = messages[index];
    // Only the chosen language's pattern is filled; the other is never looked at.
    return filled(language == app::Language::chinese ? message.chinese : message.english, args);
}

// The run's language is fetched on every call, so a message made before set_run_language keeps the
// language it was made in.
std::string say(Say id, std::initializer_list<std::string_view> args) { return say_in(run_language(), id, args); }

// Each passes its English singular and plural and its Chinese word to counted: files_text(1) is "1
// file", batches_text(3) is "3 batches".
std::string files_text(std::size_t count) { return counted(count, "file", "files", "个文件"); }
std::string batches_text(std::size_t count) { return counted(count, "batch", "batches", "个批次"); }
std::string folders_text(std::size_t count) { return counted(count, "folder", "folders", "个文件夹"); }

} // namespace yejian::cli
