#pragma once
// The Upload window: the board drop-down filled from the board table when the window is
// made, the import button that lists chosen files, the start button that starts a batch, the
// file list the batch works through, the hidden pause box, and the feedback label that opens
// the join link of the users' group. The window keeps its rows as data (path, board, mark,
// outcome); the file list only shows them, and batches, menus and exports read the data. A
// batch that ends while the window is not the active one is also told by a desktop notification
// and the taskbar (see desktop_notice.h).

#include "app/already_pinned.h"
#include "app/batch_count.h"
#include "app/batch_observer.h"
#include "app/batch_plan.h"
#include "app/journal_observer.h"
#include "gui/window_batch_observer.h"
#include "journal/journal.h"
#include "platform/qt/drop_down_list.h"
#include "platform/qt/edit_box.h"
#include "platform/qt/label.h"
#include "platform/qt/push_button.h"
#include "platform/qt/report_list.h"
#include "platform/qt/top_level_window.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yejian::gui {

// The feedback label's two paragraphs: the group's number and how to join it, then what the
// group is for.
std::string upload_feedback_text();

inline constexpr std::string_view import_dialog_title = "选择欲上传的文件：";

// The file list's columns: 序号, 分类, 文件名, 状态.
inline constexpr int number_column = 0;
inline constexpr int board_column = 1;
inline constexpr int path_column = 2;
inline constexpr int status_column = 3;

// A row to append: where the file is and which board it goes to.
struct ListedFile {
    std::string path;
    std::int64_t board_id = -1;
    std::string board_title;
    std::string note; // shown on the row's mark until a batch has been over it
    // A row taken back from a cut-off batch: where it starts and the earlier row it claims
    // when its batch begins.
    std::optional<app::BatchRow> taken_up;
};

// A failed row of this window sent again: from the step its outcome allows (a pin that exists
// only gets its source link).
app::BatchRow retried_row(app::BatchRow row, const app::RowOutcome& outcome);

// The question after a sign-in when earlier batches left files unsent; 否 gives them up.
std::string resume_question(std::size_t count); // "上次有 N 个文件没有传完。要把它们放回列表吗？\n选“否”…"
// The questions the window asks before it sends something that may make a second pin.
inline constexpr std::string_view unsure_question_start = "其中 ";
std::string unsure_question(std::size_t count);         // "其中 N 个文件可能已经建成 pin，仍要重传吗？"
std::string already_pinned_question(std::size_t count); // "列表里有 N 个文件已经在这个画板上建成 pin。再传一次吗？"
// The file list's menu item that clears old batches from the upload journal, and what it asks.
inline constexpr std::string_view forget_records_entry = "清理上传记录…";
inline constexpr const char* forget_records_question =
    "删除 30 天以前的上传记录吗？\n"
    "还能续传的文件和可能已经建成 pin 的文件，所在批次的记录会保留。删除后，其余文件不能再重新上传，"
    "也不再被认作已经在画板上建成 pin。";

// How far a batch is, for the start button's tooltip: "已完成 k / N（√ a，× b）", and while rows
// are left "，预计还需 h 小时 m 分": each row left takes what the rows so far took on average,
// plus the pause before it, rounded up to whole minutes.
std::string batch_progress_text(std::size_t finished, std::size_t total, std::size_t pinned, std::size_t failed,
                                std::chrono::milliseconds rows_time, std::int32_t pause_seconds);

// One entry of the file list's menu: its text and what choosing it does.
struct MenuEntry {
    std::string text;
    std::function<void()> choose;
};

class UploadWindow : public platform::TopLevelWindow, public BatchView {
    Q_OBJECT
public:
    // Lists the boards of the session's board table, the first one selected. Batches are kept
    // in `journal` (none: nothing is kept) under the session's user URL name.
    explicit UploadWindow(std::shared_ptr<journal::Journal> journal = nullptr);

    // After a sign-in: when the journal holds rows of this account that a cut-off batch left
    // unfinished, asks once whether to put them back in the list, and about the rows whose pin
    // may exist separately (default 否). Rows put back are claimed when their batch starts, so
    // a window closed before that leaves them on offer; rows given up are settled at once.
    void offer_resume();
    // Tells the user, without waiting, of a journal problem not told yet.
    void tell_journal_problem();

    // The import button's handler: asks the shell for files and appends one row per file.
    void import_files();
    // Appends one row per path, numbered from "1", all for the board selected now. Like
    // append_rows, does nothing while a batch runs: its rows cannot change.
    void append_files(std::vector<std::string> paths);
    // Appends the rows as one import, numbered from "1", each for its own board. They are the
    // window's rows at once; the file list shows them at once too, unless there are many
    // thousands: then it shows them over the next turns of the event loop.
    void append_rows(const std::vector<ListedFile>& files);
    // How many rows the window holds, and how many of them the file list shows yet.
    int row_count() const { return static_cast<int>(rows_.size()); }
    int shown_row_count() const { return shown_rows_; }
    // Files and folders dropped on the list while Idle: appended like an import of the files,
    // a folder giving the regular files under it, at any depth, sorted by path. They are
    // looked at off the GUI thread, the rows held meanwhile, and appended once that is done.
    void drop_files(const std::vector<std::string>& paths);
    // The start button's handler: the window goes Running and a batch starts on its rows. Rows
    // whose file is already pinned on their board (by the journal, or "√" in this list) are
    // asked about first; 否, the default, marks them "√" with the earlier pin and skips them.
    // Rows whose pin may exist are asked about the same way (否 leaves them out). With a
    // journal and more than 1,000 rows, the plan is made, checked and begun in the journal off
    // the GUI thread, the rows held meanwhile: the questions and the batch come after this
    // returns. Does nothing while a batch runs.
    void start_batch();
    // The rows as a batch takes them: position, path, board id and title, every row of the list.
    app::BatchPlan batch_plan() const;
    bool batch_running() const { return batch_running_; }

    // The file list's menu for the rows selected, or every row when none is, with the row under
    // the pointer (-1 for none): while Idle, the failed rows' retry; always, copy and export; on
    // a "√" row under the pointer, its pin page; while Idle with a journal, clearing old records.
    std::vector<MenuEntry> file_list_menu(int row_under_pointer);
    // The rows (selected, or all) as a table: a header line, then 序号, 分类, 文件名, 状态,
    // pin 地址 and 原因 of each row.
    std::vector<std::vector<std::string>> rows_table(const std::vector<int>& rows) const;
    // The rows the menu acts on: the selected ones, or all when none is selected.
    std::vector<int> menu_rows() const;

    // What the batch reports, shown on the GUI thread (see WindowBatchObserver).
    void show_row_started(int position) override;
    void show_network_wait(int position, const app::NetworkWait& wait) override;
    void show_row_finished(int position, const app::RowOutcome& outcome) override;
    void show_batch_ended(app::BatchEnd how) override;

    platform::DropDownList& board_list() { return *board_list_; }
    platform::PushButton& import_button() { return *import_button_; }
    platform::PushButton& start_button() { return *start_button_; }
    platform::ReportList& file_list() { return *file_list_; }
    platform::EditBox& pause_box() { return *pause_box_; }
    platform::Label& feedback_label() { return *feedback_label_; }

private:
    // A row of the file list as the window keeps it: the list only shows these. Batches,
    // menus and exports read them, never the list's cells.
    struct ListedRow {
        std::string path;
        std::uint32_t number = 0; // 序号, counted from 1 in each import
        std::uint32_t board = 0;  // in boards_
        std::string_view mark;    // one of app's marks, which live as long as the program
        std::string tooltip;      // the mark's
        std::string note;         // see ListedFile; gone once a batch finishes the row
        // Most rows have neither, and 100,000 rows are an ordinary list: kept apart.
        std::unique_ptr<app::RowOutcome> outcome; // of the last batch that finished the row
        std::unique_ptr<app::BatchRow> taken_up;  // see ListedFile
    };
    // The boards rows were listed for, each once: a whole import shares one.
    struct ListedBoard {
        std::int64_t id = -1;
        std::string title;
    };
    // The rows and their boards, shared with a worker that builds a plan from them while the
    // rows are held (and so change in no field the plan reads), even if the window goes.
    struct ListedRows {
        std::vector<ListedRow> rows;
        std::vector<ListedBoard> boards;
    };
    static app::BatchPlan plan_of(const ListedRows& list, std::int32_t pause_seconds);
    static app::BatchRow plan_row(const ListedRows& list, int position);
    std::uint32_t board_of(std::int64_t id, const std::string& title);
    const ListedBoard& board_at(const ListedRow& row) const { return boards_[row.board]; }
    // Appends a row marked "－", numbered `number`, for board `board`.
    ListedRow& add_row(std::string path, std::uint32_t number, std::uint32_t board);
    bool has_row(int position) const
    {
        return position >= 0 && static_cast<std::size_t>(position) < rows_.size();
    }
    ListedRow& row_at(int position) { return rows_[static_cast<std::size_t>(position)]; }
    const ListedRow& row_at(int position) const { return rows_[static_cast<std::size_t>(position)]; }
    // Change a row's mark or its tooltip, and the list's cell once the row is shown.
    void set_mark(int position, std::string_view mark);
    void set_tooltip(int position, std::string text);
    // Shows the rows not in the list yet, as many as fit in one short turn of the event loop
    // of which `spent` has gone already; the rest follow in later turns, so a huge import
    // never holds the window still.
    void show_new_rows(std::chrono::milliseconds spent = {});
    // Up to this many rows the journal is asked about a plan on the GUI thread: a few
    // milliseconds, and the answer is there before the start button's handler returns.
    static constexpr std::size_t rows_checked_in_place = 1000;
    void fill_board_list();
    // Held, the rows cannot change and no batch can start: import, start and drops are off.
    void hold_rows(bool held);
    void enter_running_state();
    // The start button's handler once the journal has told which files are pinned already.
    void start_checked(app::BatchPlan plan, const std::vector<app::AlreadyPinned>& earlier_pins);
    // Begins the batch in the journal, then runs it.
    void run_plan(app::BatchPlan plan);
    void start_recorded(app::RecordedPlan recorded);
    void retry_failed(const std::vector<int>& rows);
    // Whether the row's last outcome says its pin may exist.
    bool is_pin_unsure(int position) const;
    // Asks first (否 the default), then forgets the journal's ended batches that started more
    // than 30 days ago, keeping those that could still be taken up, and says how many went.
    void forget_old_records();
    void copy_rows(const std::vector<int>& rows) const;
    void export_rows(const std::vector<int>& rows);
    void show_context_menu(const QPoint& at);
    std::string progress_text() const;

    platform::DropDownList* board_list_;
    platform::PushButton* import_button_;
    platform::PushButton* start_button_;
    platform::ReportList* file_list_;
    platform::EditBox* pause_box_;
    platform::Label* feedback_label_;
    const std::shared_ptr<ListedRows> list_ = std::make_shared<ListedRows>();
    std::vector<ListedRow>& rows_ = list_->rows;
    std::vector<ListedBoard>& boards_ = list_->boards;
    int shown_rows_ = 0;           // rows_ [0, shown_rows_) are in the file list
    bool showing_scheduled_ = false; // a later turn shows more rows
    bool batch_running_ = false;
    app::BatchCount progress_; // of the running batch, for the start button's tooltip
    std::string halt_sentence_; // why the running batch stopped early, when the journal failed
    // The running batch was stopped by a lapsed session that no new sign-in renewed; its end
    // takes the window back to Idle, unlike a stop by the program's end.
    bool signed_out_ = false;
    std::shared_ptr<journal::Journal> journal_;
};

// Makes and shows the Upload window, not modal and with no owner, and returns at once; the
// journal is the program's own (see app/program_journal.h). Once the window shows, it offers
// what a cut-off batch left unfinished.
UploadWindow* load_upload_window();

} // namespace yejian::gui
