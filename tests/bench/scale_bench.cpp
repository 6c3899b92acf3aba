#include "scale_bench.h"

#include "app/batch_runner.h"
#include "app/session_state.h"
#include "app/upload_batch.h"
#include "gui/upload_window.h"
#include "journal/journal.h"
#include "journal/journal_path.h"
#include "platform/qt/gui_requests.h"
#include "platform/qt/scripted_shell.h"
#include "platform/shutdown.h"

#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace yejian::bench {
namespace {

// The account the stand-in's demo sign-in gives.
constexpr const char* demo_account = "yejian-demo";

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// What the heap holds in use now: unlike the resident size, not blurred by memory an earlier
// round freed and the allocator kept.
long heap_bytes()
{
    return static_cast<long>(mallinfo2().uordblks);
}

// The longest time the GUI thread spent between two turns of its event loop: a zero timer
// fires once a turn, so a gap between two firings is a turn that held the thread.
class StallWatch {
public:
    StallWatch()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = since_.nsecsElapsed();
            const qint64 cpu = thread_cpu_ns();
            if (gap > longest_ns_) {
                longest_ns_ = gap;
                longest_cpu_ns_ = cpu - cpu_since_;
                longest_at_ms_ = double(started_.nsecsElapsed()) / 1e6;
            }
            since_.start();
            cpu_since_ = cpu;
        });
    }
    void start()
    {
        longest_ns_ = 0;
        longest_cpu_ns_ = 0;
        since_.start();
        cpu_since_ = thread_cpu_ns();
        started_.start();
        timer_.start();
    }
    // What the GUI thread itself ran during the longest stall: far less than the stall when
    // the machine's other work held the thread off the CPU.
    double longest_cpu_ms() const { return double(longest_cpu_ns_) / 1e6; }
    double longest_ms() const { return double(longest_ns_) / 1e6; }
    // When the longest stall ended, from start(): where to look for its cause.
    double longest_at_s() const { return longest_at_ms_ / 1e3; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    QElapsedTimer started_;
    qint64 longest_ns_ = 0;
    qint64 longest_cpu_ns_ = 0;
    qint64 cpu_since_ = 0;
    double longest_at_ms_ = 0;

    static qint64 thread_cpu_ns()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
};

std::vector<std::string> import_paths(long rows, const std::string& folder)
{
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(rows));
    for (long i = 0; i < rows; ++i)
        paths.push_back(folder + "/原创 picture " + std::to_string(i) + ".jpg");
    return paths;
}

// Turns the event loop until `done` says so.
template <class Done>
void turn_until(Done done)
{
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents);
}

struct Fill {
    double ms = 0;
    double longest_stall_ms = 0;
    double longest_stall_cpu_ms = 0;
    double bytes_per_row = 0;
    long resident_before_kib = 0; // of the first round
    long resident_after_kib = 0;
};

// The import button's import of `paths`, from the click until the file list shows every row,
// the event loop turning as it does for a user.
Fill window_import(const std::vector<std::string>& paths)
{
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    desktop.add_dialog_answer(paths);
    gui::UploadWindow window;
    window.open();
    QApplication::processEvents();
    const long before = heap_bytes();
    const long resident_before = resident_kib();
    StallWatch stalls;
    QElapsedTimer busy;
    Fill fill{-1, 0, 0, 0, 0, 0};
    QTimer::singleShot(0, &window, [&] {
        busy.start();
        window.import_files();
    });
    stalls.start();
    turn_until([&] {
        if (fill.ms < 0 && busy.isValid() && window.shown_row_count() == static_cast<int>(paths.size()))
            fill.ms = double(busy.nsecsElapsed()) / 1e6;
        return fill.ms >= 0;
    });
    fill.longest_stall_ms = stalls.longest_ms();
    fill.longest_stall_cpu_ms = stalls.longest_cpu_ms();
    fill.bytes_per_row = double(heap_bytes() - before) / double(paths.size());
    fill.resident_before_kib = resident_before;
    fill.resident_after_kib = resident_kib();
    if (window.file_list().row_count() != static_cast<int>(paths.size()))
        throw std::runtime_error("the import listed the wrong number of rows");
    return fill;
}

// The same texts in a bare table of the same kind, the quickest plain way: every row made at
// once, then each cell set, drawn once after.
Fill bare_table(const std::vector<std::string>& paths)
{
    QTableWidget table(0, 4);
    table.show();
    QApplication::processEvents();
    const long before = heap_bytes();
    QElapsedTimer busy;
    busy.start();
    table.setUpdatesEnabled(false);
    table.setRowCount(static_cast<int>(paths.size()));
    const QString board = QString::fromUtf8("风景"), mark = QString::fromUtf8("－");
    int row = 0;
    for (const std::string& path : paths) {
        const QString texts[] = {QString::number(row + 1), board, QString::fromStdString(path), mark};
        for (int column = 0; column < 4; ++column) {
            auto* cell = new QTableWidgetItem(texts[column]);
            cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (column == 0)
                cell->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(2001));
            table.setItem(row, column, cell);
        }
        ++row;
    }
    table.setUpdatesEnabled(true);
    Fill fill{double(busy.nsecsElapsed()) / 1e6, 0, 0, 0, 0, 0};
    fill.bytes_per_row = double(heap_bytes() - before) / double(paths.size());
    return fill;
}

struct Pair {
    Fill window;
    Fill bare;
};

// Best of `rounds` each, taken in turn so that both see the same machine; the memory and the
// resident set of the first round, the longest stall of any.
Pair best_of(int rounds, const std::vector<std::string>& paths)
{
    Pair best{{1e18, 0, 0, 0, 0, 0}, {1e18, 0, 0, 0, 0, 0}};
    for (int round = 0; round < rounds; ++round) {
        for (auto [measure, kept] : {std::pair{&window_import, &best.window}, std::pair{&bare_table, &best.bare}}) {
            const Fill fill = measure(paths);
            if (round == 0) {
                kept->resident_before_kib = fill.resident_before_kib;
                kept->resident_after_kib = fill.resident_after_kib;
                kept->bytes_per_row = fill.bytes_per_row;
            }
            kept->ms = std::min(kept->ms, fill.ms);
            if (fill.longest_stall_ms > kept->longest_stall_ms) {
                kept->longest_stall_ms = fill.longest_stall_ms;
                kept->longest_stall_cpu_ms = fill.longest_stall_cpu_ms;
            }
        }
    }
    return best;
}

// A batch over `rows` files of the Upload window, with its journal, against the stand-in,
// watched for `seconds`; then stopped as the program's end stops it.
void batch_stalls(const ScaleSettings& settings, const std::string& cookies, const fs::path& work)
{
    const fs::path folder = work / "batch-files";
    fs::create_directories(folder);
    // Every row a file of its own name, a few files on disk: a file takes 65,000 names at most.
    std::vector<std::string> paths = import_paths(settings.large_rows, folder.string());
    constexpr std::size_t names_a_file = 50000;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const fs::path one = folder / ("file" + std::to_string(i / names_a_file) + ".data");
        if (i % names_a_file == 0)
            std::ofstream(one, std::ios::binary) << std::string(2048, char('a' + i / names_a_file % 26));
        if (::link(one.c_str(), paths[i].c_str()) != 0)
            throw std::runtime_error("cannot link " + paths[i]);
    }

    app::session().session_cookie_text = cookies;
    app::session().user_url_name = demo_account;
    auto journal = std::make_shared<journal::Journal>(journal::Journal::open((work / "window-journal.sqlite3").string()));
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    auto window = std::make_unique<gui::UploadWindow>(journal);
    window->open();
    window->pause_box().set_text(std::to_string(settings.batch_pause));
    window->append_files(paths);
    turn_until([&] { return window->shown_row_count() == static_cast<int>(paths.size()); });

    // Scrolling: the list jumps to 21 places from top to bottom and is drawn at each.
    QScrollBar* bar = window->file_list().verticalScrollBar();
    double longest_scroll_ms = 0;
    for (int k = 0; k <= 20; ++k) {
        QElapsedTimer drawn;
        drawn.start();
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * k / 20));
        window->file_list().viewport()->repaint();
        longest_scroll_ms = std::max(longest_scroll_ms, double(drawn.nsecsElapsed()) / 1e6);
    }
    bar->setValue(0);
    std::printf("scrolling the list of %ld rows: longest jump and draw %.1f ms\n", settings.large_rows,
                longest_scroll_ms);

    StallWatch stalls;
    QElapsedTimer clock;
    double start_ms = -1;
    QTimer::singleShot(0, window.get(), [&] {
        QElapsedTimer call;
        call.start();
        window->start_batch();
        start_ms = double(call.nsecsElapsed()) / 1e6;
        clock.start();
    });
    stalls.start();
    turn_until([&] { return clock.isValid() && clock.elapsed() >= settings.batch_seconds * 1000; });
    const double longest = stalls.longest_ms(), longest_cpu = stalls.longest_cpu_ms();
    int finished = 0;
    for (int row = 0; row < window->file_list().row_count(); ++row)
        finished += window->file_list().cell_text(row, gui::status_column) != app::imported_mark ? 1 : 0;

    // Stopped as at the program's end; the window hears nothing more.
    platform::begin_gui_shutdown();
    platform::begin_shutdown();
    app::batch_runner().join_all();
    QApplication::processEvents();
    window.reset();
    platform::reset_shutdown();
    platform::reset_gui_shutdown();

    std::printf("batch over %ld rows (pause %ld s, with its journal), first %ld s: longest stall %.1f ms "
                "(%.1f ms of it on the CPU, ending %.1f s in; the start button's handler %.1f ms), %d rows finished\n",
                settings.large_rows, settings.batch_pause, settings.batch_seconds, longest, longest_cpu,
                stalls.longest_at_s(), start_ms, finished);
}

// Runs yejian-cli with `args` and `extra` added to the environment, its output thrown away;
// the wall time from start to end, best of `rounds`.
double cli_ms(const fs::path& cli, const std::vector<std::string>& args, const std::vector<std::string>& extra,
              int expected_status, int rounds = 5)
{
    std::vector<std::string> environment = extra;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::none_of(extra.begin(), extra.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; }))
            environment.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argument_texts = {cli.string()};
    argument_texts.insert(argument_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& argument : argument_texts)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    double best = 1e18;
    for (int round = 0; round < rounds; ++round) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        QElapsedTimer clock;
        clock.start();
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            throw std::runtime_error("cannot start " + cli.string());
        int status = 0;
        waitpid(pid, &status, 0);
        best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status)
            throw std::runtime_error("yejian-cli " + args.front() + " ended with status " +
                                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    }
    return best;
}

void sql(sqlite3* db, const char* text)
{
    char* error = nullptr;
    if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("SQLite: " + message);
    }
}

// A journal of `rows` rows written straight through SQLite: ended batches of 1,000 done rows
// each, then the newest, a small one. The program makes the file first, as it makes every one.
void generate_journal(const std::string& path, long rows)
{
    { const journal::Journal made = journal::Journal::open(path); }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    sql(db, "BEGIN");
    sqlite3_stmt* batch = nullptr;
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO batches (id, account, started_ms, ended_ms, ending, owner_pid, owner_start_ticks) "
                       "VALUES (?1, ?2, ?3, ?3 + 3600000, 'finished', 1, 1)",
                       -1, &batch, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO batch_rows (batch_id, row_index, position, path, file_size, file_modified_ms, "
                       "board_id, board_title, state, reason_code, file_id, pin_id, started_ms, finished_ms, "
                       "content_sha256) VALUES (?1, ?2, ?2, ?3, ?4, ?5, 2001, '风景摄影', 'done', 'pinned', ?6, ?7, "
                       "?5, ?5 + 900, ?8)",
                       -1, &row, nullptr);
    const long long day = 86400000LL, first_ms = 1700000000000LL;
    const long per_batch = 1000;
    const long batches = rows / per_batch + 1;
    long written = 0;
    for (long b = 1; b <= batches; ++b) {
        const long in_batch = b == batches ? std::min(3L, rows - written) : std::min(per_batch, rows - written);
        const long long started = first_ms + b * day / 4;
        sqlite3_bind_int64(batch, 1, b);
        sqlite3_bind_text(batch, 2, b % 5 == 0 ? "someone-else" : demo_account, -1, SQLITE_STATIC);
        sqlite3_bind_int64(batch, 3, started);
        if (sqlite3_step(batch) != SQLITE_DONE)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
        sqlite3_reset(batch);
        for (long i = 0; i < in_batch; ++i, ++written) {
            const std::string file = "/home/demo/图片/批次" + std::to_string(b) + "/picture " + std::to_string(i) + ".jpg";
            char digest[65];
            std::snprintf(digest, sizeof digest, "%064lx", written);
            const std::string pin = std::to_string(7000000000LL + written);
            sqlite3_bind_int64(row, 1, b);
            sqlite3_bind_int64(row, 2, i);
            sqlite3_bind_text(row, 3, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(row, 4, 100000 + written % 50000);
            sqlite3_bind_int64(row, 5, started + i * 1000);
            sqlite3_bind_int64(row, 6, 9000000 + written);
            sqlite3_bind_text(row, 7, pin.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(row, 8, digest, -1, SQLITE_TRANSIENT);
            if (sqlite3_step(row) != SQLITE_DONE)
                throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
            sqlite3_reset(row);
        }
    }
    sqlite3_finalize(batch);
    sqlite3_finalize(row);
    sql(db, "COMMIT");
    sqlite3_close(db);
}

} // namespace

void print_window_scale(const ScaleSettings& settings, const std::string& cookies, const fs::path& work)
{
    app::session().replace_board_table(1);
    app::session().board_table[0] = {2001, "风景"};
    const std::vector<std::string> small = import_paths(settings.small_rows, "/home/user/pictures");
    const std::vector<std::string> large = import_paths(settings.large_rows, "/home/user/pictures");
    // The large import first, while the process is small: its resident set is told.
    const Pair large_fill = best_of(3, large);
    const Pair small_fill = best_of(5, small);
    const Fill& window_large = large_fill.window;
    const Fill& bare_large = large_fill.bare;
    const Fill& window_small = small_fill.window;
    const Fill& bare_small = small_fill.bare;
    for (const auto& [rows, window, bare] : {std::tuple{settings.small_rows, window_small, bare_small},
                                             std::tuple{settings.large_rows, window_large, bare_large}})
        std::printf("import of %ld files: Upload window %.1f ms, bare list widget %.1f ms, ratio %.2f; "
                    "longest stall %.1f ms (%.1f ms of it on the CPU)\n",
                    rows, window.ms, bare.ms, window.ms / bare.ms, window.longest_stall_ms, window.longest_stall_cpu_ms);
    const double growth = (window_large.ms / double(settings.large_rows)) / (window_small.ms / double(settings.small_rows));
    std::printf("  time a row grows %.2fx from %ld to %ld files; heap a row: Upload window %.0f bytes, "
                "bare list widget %.0f bytes\n",
                growth, settings.small_rows, settings.large_rows, window_large.bytes_per_row, bare_large.bytes_per_row);
    std::printf("  resident set around the first import of %ld files: %.1f MiB before, %.1f MiB after\n",
                settings.large_rows, window_large.resident_before_kib / 1024.0, window_large.resident_after_kib / 1024.0);
    batch_stalls(settings, cookies, work);
}

void print_cli_start_up(const ScaleSettings& settings, const fs::path& work, const fs::path& ca_bundle)
{
    const fs::path cli = fs::canonical("/proc/self/exe").parent_path() / "yejian-cli";
    const fs::path empty_state = work / "state-empty", full_state = work / "state-full";
    fs::create_directories(empty_state);
    const std::optional<std::string> full_path = journal::journal_path_for(full_state.string(), std::nullopt);
    if (!full_path)
        throw std::runtime_error("no journal path");
    QElapsedTimer made;
    made.start();
    generate_journal(*full_path, settings.journal_rows);
    std::printf("journal of %ld rows written in %.1f s (%.0f MiB)\n", settings.journal_rows, made.elapsed() / 1000.0,
                double(fs::file_size(*full_path)) / (1 << 20));
    const std::vector<std::string> account = {"YEJIAN_EMAIL=demo@yejian.example", "YEJIAN_PASSWORD=demo-pass",
                                              "YEJIAN_CA_BUNDLE=" + ca_bundle.string()};
    for (const char* command : {"report", "resume"}) {
        double ms[2] = {0, 0};
        int k = 0;
        for (const fs::path& state : {empty_state, full_state}) {
            std::vector<std::string> extra = account;
            extra.push_back("XDG_STATE_HOME=" + state.string());
            // One run first, so both sides start from a journal that has been opened before.
            cli_ms(cli, {command}, extra, 0, 1);
            ms[k++] = cli_ms(cli, {command}, extra, 0);
        }
        std::printf("yejian-cli %s start-up: empty journal %.1f ms, %ld rows %.1f ms, ratio %.2f\n", command, ms[0],
                    settings.journal_rows, ms[1], ms[1] / ms[0]);
    }
    // Once a week the journal is checked whole as it opens: the start that does it, once.
    sqlite3* db = nullptr;
    if (sqlite3_open(full_path->c_str(), &db) == SQLITE_OK)
        sql(db, "UPDATE file_checks SET checked_ms = 0");
    sqlite3_close(db);
    std::vector<std::string> extra = account;
    extra.push_back("XDG_STATE_HOME=" + full_state.string());
    std::printf("yejian-cli report start-up with the weekly whole-file check due, %ld rows: %.1f ms (once a week)\n",
                settings.journal_rows, cli_ms(cli, {"report"}, extra, 0, 1));
}

} // namespace yejian::bench
