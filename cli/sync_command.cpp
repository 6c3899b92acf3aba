#include "cli/sync_command.h"
#include "cli/language.h"

#include "app/file_gathering.h"
#include "app/folder_sync.h"
#include "app/program_journal.h"
#include "app/session_state.h"
#include "cli/batch_output.h"
#include "cli/batch_rows.h"
#include "cli/batch_run.h"
#include "cli/board_choice.h"
#include "cli/exit_status.h"
#include "cli/folder_watch.h"
#include "cli/json_writer.h"
#include "cli/output_text.h"
#include "cli/session_renewal.h"
#include "cli/sign_in.h"
#include "platform/shutdown.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace yejian::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One pass over the folders (or the files that changed in them): what is held back is named,
// the rest goes in one batch. Files that are no image are named once per run.
class SyncPass {
public:
    SyncPass(const Invocation& invocation, CommandContext& context, app::BoardRecord board)
        : invocation_(invocation), context_(context), board_(std::move(board)), journal_(app::program_journal()),
          mode_(output_mode({invocation.json})), renewal_(invocation, context)
    {
    }

    int run(const std::vector<std::string>& files)
    {
        Console& console = context_.console;
        const app::SyncChoice choice =
            app::choose_files_to_sync(journal_.get(), app::session().user_url_name, board_.board_id, files);
        for (const app::SyncChoice::Held& held : choice.held_back) {
            // A file that is no image is told once however often it is looked at again.
            const bool no_image =
                held.reason == app::HeldReason::not_an_image || held.reason == app::HeldReason::unreadable;
            if (no_image && !told_.insert(held.path).second)
                continue;
            print_left_out(mode_, console,
                           {std::string(app::held_reason_mark(held.reason)), held.path,
                            std::string(app::held_reason_code(held.reason)), held_back_words(held)});
        }
        if (invocation_.dry_run) {
            for (const std::string& path : choice.to_send) {
                if (mode_ == OutputMode::json) {
                    JsonLine line;
                    line.text("type", "would_send").text("path", path);
                    console.out(line.line());
                } else {
                    console.out("+\t" + path + "\n");
                }
            }
            console.message(say(Say::would_send, {files_text(choice.to_send.size())}));
            return exit_done;
        }
        if (choice.to_send.empty()) {
            if (!invocation_.watch)
                console.message(say(Say::in_step));
            return exit_done;
        }
        const int status = run_plan(plan_of_files(choice.to_send, board_, invocation_.pause_seconds),
                                    {invocation_.json, &renewal_}, console, context_.interrupts);
        last_batch_end_ = Clock::now();
        return status;
    }

    // The pause between uploads holds across batches: the next one starts no sooner.
    void keep_pace() const
    {
        if (!last_batch_end_)
            return;
        const auto next = *last_batch_end_ + std::chrono::seconds(invocation_.pause_seconds);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        if (left.count() > 0)
            platform::sleep_unless_shutdown(left);
    }

private:
    const Invocation& invocation_;
    CommandContext& context_;
    app::BoardRecord board_;
    std::shared_ptr<journal::Journal> journal_;
    OutputMode mode_;
    std::set<std::string> told_;
    std::optional<Clock::time_point> last_batch_end_;
    SessionRenewal renewal_; // a session that lapses during a days-long watch is renewed
};

// The worse of two exit statuses of passes: a journal that failed or a signal ends the watch;
// a failed file is remembered.
int worse(int kept, int status) { return status == exit_failed && kept == exit_done ? exit_failed : kept; }

// A file waiting to settle: as it was when last seen changing, and since when.
struct Settling {
    std::int64_t size = -1;
    std::int64_t modified_ns = -1;
    Clock::time_point since;
};

std::optional<Settling> look_at(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return Settling{static_cast<std::int64_t>(status.st_size),
                    static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                    Clock::now()};
}

int watch_folders(const Invocation& invocation, CommandContext& context, SyncPass& pass, int status,
                  FolderWatch& watch)
{
    Console& console = context.console;
    if (!watch.ok()) {
        console.message(say(Say::cannot_watch, {watch.problem()}));
        return exit_failed;
    }
    const bool live = output_mode({invocation.json}) == OutputMode::live;
    const auto settle = std::chrono::seconds(invocation.settle_seconds);
    std::map<std::string, Settling> settling;
    const InterruptWatch::OrderlyStop orderly(context.interrupts);
    console.draw_status_line(live);
    // Without a status line (a log, a pipe, systemd's journal) that the watch is waiting is told
    // once after the first pass and after each pass of arrivals, so a quiet log is not a hung one.
    bool waiting_told = false;
    while (!platform::shutdown_begun()) {
        std::optional<std::chrono::milliseconds> timeout;
        for (const auto& [path, file] : settling) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(file.since + settle - Clock::now());
            timeout = std::min(timeout.value_or(left), std::max(left, std::chrono::milliseconds(0)));
        }
        if (!live && settling.empty() && !waiting_told) {
            console.message(say(Say::watching, {folders_text(invocation.paths.size())}));
            waiting_told = true;
        }
        console.status(settling.empty()
                           ? say(Say::watching, {folders_text(invocation.paths.size())})
                           : say(Say::settling, {files_text(settling.size()),
                                                 terminal_text(fs::path(settling.begin()->first).filename().string())}));
        const FolderWatch::Changes changes = watch.wait(timeout);
        for (const std::string& folder : changes.gone)
            console.message(say(Say::folder_gone, {folder}));
        for (const std::string& folder : changes.back)
            console.message(say(Say::folder_back, {folder}));
        for (const std::string& path : changes.files)
            if (const std::optional<Settling> file = look_at(path))
                settling[path] = *file;

        // A file goes once it has stayed as it was for the settle time; one that changed
        // meanwhile starts its wait again, one that went away is forgotten.
        std::vector<std::string> ready;
        for (auto it = settling.begin(); it != settling.end();) {
            if (Clock::now() < it->second.since + settle) {
                ++it;
                continue;
            }
            const std::optional<Settling> now = look_at(it->first);
            if (!now) {
                it = settling.erase(it);
            } else if (now->size != it->second.size || now->modified_ns != it->second.modified_ns) {
                it->second = *now;
                ++it;
            } else {
                ready.push_back(it->first);
                it = settling.erase(it);
            }
        }
        if (ready.empty() || platform::shutdown_begun())
            continue;
        console.clear_status();
        pass.keep_pace();
        if (platform::shutdown_begun())
            break;
        // As the first pass names them: absolute and tidy, so the journal's rows can be resumed
        // from any folder and a script sees one path for a file.
        const int result = pass.run(distinct_files(ready));
        waiting_told = false;
        if (result != exit_done && result != exit_failed) {
            console.clear_status();
            console.draw_status_line(false);
            return result;
        }
        status = worse(status, result);
    }
    console.clear_status();
    console.draw_status_line(false);
    console.message(say(Say::stopped_watching));
    return exit_interrupted;
}

} // namespace

int run_sync(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    for (const std::string& folder : invocation.paths) {
        std::error_code error;
        if (!fs::is_directory(folder, error) && !invocation.watch) {
            console.message(say(Say::no_folder, {folder}));
            return exit_usage;
        }
    }
    if (const std::optional<int> failed = sign_in(invocation, context))
        return *failed;
    const std::optional<app::BoardRecord> board = board_named(app::session().board_table, invocation.board, console);
    if (!board)
        return exit_usage;
    if (!invocation.dry_run)
        warn_of_short_pause(invocation.pause_seconds, console);

    SyncPass pass(invocation, context, *board);
    // Watching begins before the first pass, which may take hours: a file that comes meanwhile
    // is waiting in the watch's queue when the pass ends.
    std::unique_ptr<FolderWatch> watch;
    if (invocation.watch)
        watch = std::make_unique<FolderWatch>(invocation.paths);
    std::vector<std::string> existing;
    for (const std::string& folder : invocation.paths) {
        std::error_code error;
        if (fs::is_directory(folder, error))
            existing.push_back(folder);
        else
            console.message(say(Say::folder_not_yet, {folder}));
    }
    const app::GatheredFiles gathered = app::gather_files(existing);
    // Files under a folder that could not be read are left out, and the pass is not a success.
    for (const app::UnreadableFolder& folder : gathered.unreadable)
        console.message(say(Say::folder_unreadable, {folder.folder, folder.error}));
    int status = pass.run(distinct_files(gathered.files));
    if (status == exit_done && !gathered.unreadable.empty())
        status = exit_failed;
    if (!invocation.watch || (status != exit_done && status != exit_failed))
        return status;
    return watch_folders(invocation, context, pass, status, *watch);
}

} // namespace yejian::cli
