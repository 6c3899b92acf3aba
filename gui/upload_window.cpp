#include "gui/upload_window.h"

#include "app/already_pinned.h"
#include "app/batch_runner.h"
#include "app/file_gathering.h"
#include "app/journal_observer.h"
#include "app/program_journal.h"
#include "app/service_constants.h"
#include "app/session_state.h"
#include "app/test_timings.h"
#include "app/time_left.h"
#include "app/upload_batch.h"
#include "app/upload_requests.h"
#include "gui/desktop_notice.h"
#include "gui/sign_in_again.h"
#include "gui/start_captions.h"
#include "gui/window_batch_observer.h"
#include "platform/qt/gui_requests.h"
#include "platform/qt/program_folder.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/shell.h"

#include <QApplication>
#include <QColor>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace yejian::gui {
namespace {

const QColor black(0, 0, 0);
const QColor red(255, 0, 0);
const QColor dark_blue(0, 0, 128);

constexpr const char* board_prompt_text = "第一步：选择要上传素材的画板：";
// The six blanks at the end are part of the caption.
constexpr const char* import_caption = "第二步：选择导入需要上传的图片      ";
constexpr const char* description_hint_text =
    "上传图片描述默认为图片文件名！所以要改描述\r\n\r\n"
    "的，上传前直接修改图片文件名即可！\r\n\r\n"
    "本软件仅仅作学习交流，请勿以此做违法行为！\r\n\r\n"
    "否则后果自负！";

// The board id of rows imported while no board is selected.
constexpr std::int64_t no_board = -1;

std::string local_time(app::WallClock::time_point when, const char* format)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(format)).toStdString();
}

// What the pointer resting on a finished row's mark tells: for "√" where the pin is and when
// it was made, for "×" why the row failed.
std::string status_tooltip(const app::RowOutcome& outcome)
{
    if (outcome.pinned)
        return "pin 地址：" + app::pin_address(outcome.pin_id) + "\n完成时间：" +
               local_time(outcome.finished, "yyyy-MM-dd HH:mm:ss");
    return outcome.sentence.chinese + "\n（" + outcome.code() + "，" + local_time(outcome.finished, "yyyy-MM-dd HH:mm:ss") + "）";
}

// What the mark of a row taken back from a cut-off batch tells.
std::string resume_note(const journal::RowRecord& row)
{
    switch (journal::recovery_of(row)) {
    case journal::Recovery::unsure:
        return "？上次建 pin 时程序中断了：这个 pin 可能已经建成，重传可能多出一个 pin。";
    case journal::Recovery::set_source:
        return "上次已建成 pin，只差来源地址：这次只设置来源地址。";
    case journal::Recovery::create_pin:
        return "上次已上传文件，还没有建 pin：这次从建 pin 开始。";
    case journal::Recovery::none:
    case journal::Recovery::whole:
        break;
    }
    if (row.state == journal::RowState::sending)
        return "上次上传这个文件时程序中断了，还没有建 pin：这次重新上传。";
    return "上次的批次中断时，这个文件还没有轮到。";
}


std::string network_wait_text(const app::NetworkWait& wait)
{
    const std::string_view state = wait.busy ? "服务器繁忙，正在等待（自 " : "正在等待网络恢复（自 ";
    const std::string_view since = wait.busy ? " 起服务器要求稍后再试，" : " 起连不上服务器，";
    return std::string(state) + local_time(wait.since, "HH:mm:ss") + std::string(since) +
           local_time(wait.next_try, "HH:mm:ss") + " 再试" + std::string(app::step_name(wait.step)) + "）" +
           (wait.words.empty() ? "" : "\n" + app::one_line(wait.words));
}

// Runs `work`, then `then` with what it gave, on the GUI thread. With `elsewhere`, `work` runs
// on a thread of the batch runner (joined as the program ends) and `then` only if `context`
// is still there and the program is not ending.
template <class Result>
void run_then(QObject* context, bool elsewhere, std::function<Result()> work, std::function<void(Result)> then)
{
    if (!elsewhere) {
        then(work());
        return;
    }
    app::batch_runner().run([context = QPointer<QObject>(context), work = std::move(work), then = std::move(then)] {
        Result result = work();
        // The worker waits while the GUI thread goes on with the result; a program that is
        // ending runs nothing more and lets the worker end.
        platform::run_on_gui_thread([&] {
            if (context)
                then(std::move(result));
        });
    });
}

std::vector<platform::ReportColumn> file_list_columns()
{
    // The paths are listed but take no room until the user widens their column.
    return {{"序号", 50}, {"分类", 120}, {"文件名", 0}, {"状态", 50}};
}

} // namespace

app::BatchRow retried_row(app::BatchRow row, const app::RowOutcome& outcome)
{
    if (!outcome.pin_id.empty()) {
        row.start = app::RowStart::set_source;
        row.file_id = outcome.file_id;
        row.pin_id = outcome.pin_id;
        row.content_sha256 = outcome.content_sha256;
    }
    return row;
}

std::string resume_question(std::size_t count)
{
    return "上次有 " + std::to_string(count) + " 个文件没有传完。要把它们放回列表吗？\n选“否”将放弃这些文件，以后不再提示。";
}

std::string unsure_question(std::size_t count)
{
    return "其中 " + std::to_string(count) + " 个文件可能已经建成 pin，仍要重传吗？";
}

std::string already_pinned_question(std::size_t count)
{
    return "列表里有 " + std::to_string(count) + " 个文件已经在这个画板上建成 pin。再传一次吗？";
}

std::string upload_feedback_text()
{
    return std::string("有问题请加用户群") + service::feedback_group_number + "，点此加入"
        + "\r\n\r\n新版本在群内发布，来源地址可批量修改！";
}

std::string batch_progress_text(std::size_t finished, std::size_t total, std::size_t pinned, std::size_t failed,
                                std::chrono::milliseconds rows_time, std::int32_t pause_seconds)
{
    std::string text = "已完成 " + std::to_string(finished) + " / " + std::to_string(total) + "（√ " +
                       std::to_string(pinned) + "，× " + std::to_string(failed) + "）";
    const std::optional<std::chrono::minutes> left = app::estimated_time_left(finished, total, rows_time, pause_seconds);
    if (!left)
        return text;
    const long long minutes = left->count();
    return text + "，预计还需 " + std::to_string(minutes / 60) + " 小时 " + std::to_string(minutes % 60) + " 分";
}

UploadWindow::UploadWindow(std::shared_ptr<journal::Journal> journal)
    : TopLevelWindow({"澜岫叶笺上传-测试版", QSize(277, 454), /*minimize_button=*/true}), journal_(std::move(journal))
{
    using platform::ControlPlace;
    new platform::Label(this, "标签1", ControlPlace{16, 12, 240, 24}, board_prompt_text, black);
    board_list_ = new platform::DropDownList(this, "组合框1", ControlPlace{14, 36, 240, 25});
    import_button_ =
        new platform::PushButton(this, "按钮1", ControlPlace{13, 66, 240, 27}, import_caption);
    start_button_ = new platform::PushButton(this, "按钮2", ControlPlace{13, 103, 240, 27},
                                             idle_start_caption);
    file_list_ = new platform::ReportList(this, "超级列表框1", ControlPlace{14, 144, 242, 136},
                                          file_list_columns());
    // The pause between two files, in seconds; hidden, so it stays the plan's default ("20").
    pause_box_ = new platform::EditBox(this, "编辑框1", ControlPlace{168, 188, 48, 24},
                                       std::to_string(app::default_pause_seconds));
    pause_box_->hide();
    feedback_label_ = new platform::Label(this, "标签2", ControlPlace{16, 285, 240, 40},
                                          upload_feedback_text(), dark_blue);
    feedback_label_->show_hand_cursor();
    auto* description_hint =
        new platform::Label(this, "标签3", ControlPlace{5, 334, 259, 88}, description_hint_text, red);
    // Both labels of the window show the hand cursor, though only the feedback label reacts.
    description_hint->show_hand_cursor();

    fill_board_list();

    file_list_->set_accepts_file_drops(true);
    file_list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(file_list_, &platform::ReportList::files_dropped, this,
            [this](const std::vector<std::string>& paths) { drop_files(paths); });
    connect(file_list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { show_context_menu(at); });
    connect(import_button_, &QPushButton::clicked, this, [this] { import_files(); });
    connect(start_button_, &QPushButton::clicked, this, [this] { start_batch(); });
    connect(feedback_label_, &platform::Label::pressed, this,
            [] { platform::shell().open_address(service::join_link); });
}

void UploadWindow::fill_board_list()
{
    for (const app::BoardRecord& board : app::session().board_table)
        board_list_->add_item(board.title, board.board_id);
    // Item 0, or no selection at all when the table is empty.
    board_list_->select_item(0);
}

void UploadWindow::import_files()
{
    std::vector<std::string> paths = platform::shell().choose_files(
        std::string(import_dialog_title), platform::program_folder(), this);
    append_files(std::move(paths));
}

void UploadWindow::append_files(std::vector<std::string> paths)
{
    QElapsedTimer spent;
    spent.start();
    // The rows of a running batch cannot change, nor rows a worker is reading.
    if (paths.empty() || batch_running_)
        return;
    // The board of the whole import: the one selected when the files were chosen.
    const int selected = board_list_->selected_index();
    const std::uint32_t board =
        board_of(selected < 0 ? no_board : board_list_->item_value(selected), board_list_->item_text(selected));
    // A hundred thousand files are an import like any other: each becomes a row here at once,
    // with nothing copied but its path, and the list shows them over the next turns.
    rows_.reserve(rows_.size() + paths.size());
    std::uint32_t number = 0;
    for (std::string& path : paths)
        add_row(std::move(path), ++number, board);
    if (!showing_scheduled_)
        show_new_rows(std::chrono::milliseconds(spent.elapsed()));
}

void UploadWindow::append_rows(const std::vector<ListedFile>& files)
{
    if (files.empty() || batch_running_)
        return;
    rows_.reserve(rows_.size() + files.size());
    std::uint32_t number = 0;
    for (const ListedFile& file : files) {
        ListedRow& row = add_row(file.path, ++number, board_of(file.board_id, file.board_title));
        row.tooltip = file.note;
        row.note = file.note;
        if (file.taken_up)
            row.taken_up = std::make_unique<app::BatchRow>(*file.taken_up);
    }
    if (!showing_scheduled_)
        show_new_rows();
}

std::uint32_t UploadWindow::board_of(std::int64_t id, const std::string& title)
{
    // A handful of boards at most: the newest is the likeliest.
    for (std::size_t k = boards_.size(); k-- > 0;)
        if (boards_[k].id == id && boards_[k].title == title)
            return static_cast<std::uint32_t>(k);
    boards_.push_back({id, title});
    return static_cast<std::uint32_t>(boards_.size() - 1);
}

UploadWindow::ListedRow& UploadWindow::add_row(std::string path, std::uint32_t number, std::uint32_t board)
{
    ListedRow& row = rows_.emplace_back();
    row.path = std::move(path);
    row.number = number;
    row.board = board;
    row.mark = app::imported_mark;
    return row;
}

void UploadWindow::show_new_rows(std::chrono::milliseconds spent)
{
    showing_scheduled_ = false;
    // A slice costs a few milliseconds; the turn ends once a slice has taken it past the
    // budget, well under the 100 ms after which a user feels the window stick.
    constexpr int slice_rows = 1024;
    constexpr qint64 turn_budget_ms = 30;
    QElapsedTimer turn;
    turn.start();
    const qint64 left_ms = turn_budget_ms - spent.count();
    static_assert(number_column == 0 && board_column == 1 && path_column == 2 && status_column == 3);
    // The texts of one slice; their room is kept from slice to slice.
    std::vector<platform::ReportRowTexts> texts(slice_rows);
    std::vector<std::array<char, 12>> numbers(slice_rows);
    while (shown_rows_ < static_cast<int>(rows_.size())) {
        if (turn.elapsed() >= left_ms) {
            showing_scheduled_ = true;
            QTimer::singleShot(0, this, [this] { show_new_rows(); });
            return;
        }
        const int end = std::min(static_cast<int>(rows_.size()), shown_rows_ + slice_rows);
        texts.resize(static_cast<std::size_t>(end - shown_rows_));
        for (int r = shown_rows_; r < end; ++r) {
            const ListedRow& row = row_at(r);
            const std::size_t i = static_cast<std::size_t>(r - shown_rows_);
            char* digits = numbers[i].data();
            const std::string_view number(digits,
                                          static_cast<std::size_t>(std::to_chars(digits, digits + 12, row.number).ptr - digits));
            platform::ReportRowTexts& text = texts[i];
            text.cells.assign({number, board_at(row).title, row.path, row.mark});
            text.value = board_at(row).id;
        }
        // The list is drawn once a slice is in, not as each cell goes in.
        file_list_->setUpdatesEnabled(false);
        const int first = file_list_->append_rows(texts);
        for (int r = first; r < end; ++r)
            if (!row_at(r).tooltip.empty())
                file_list_->set_cell_tooltip(r, status_column, row_at(r).tooltip);
        file_list_->setUpdatesEnabled(true);
        shown_rows_ = end;
    }
}

void UploadWindow::set_mark(int position, std::string_view mark)
{
    if (!has_row(position))
        return;
    row_at(position).mark = mark;
    if (position < shown_rows_)
        file_list_->set_cell_text(position, status_column, mark);
}

void UploadWindow::set_tooltip(int position, std::string text)
{
    if (!has_row(position))
        return;
    if (position < shown_rows_)
        file_list_->set_cell_tooltip(position, status_column, text);
    row_at(position).tooltip = std::move(text);
}

void UploadWindow::drop_files(const std::vector<std::string>& paths)
{
    // The rows of a running batch cannot change, as with the import button.
    if (batch_running_)
        return;
    // A folder may hold a hundred thousand files, each looked at: it is walked off the GUI
    // thread, the rows held meanwhile so that the files join the list they were dropped on.
    hold_rows(true);
    run_then<app::GatheredFiles>(
        this, true, [paths] { return app::gather_files(paths); },
        [this](app::GatheredFiles gathered) {
            hold_rows(false);
            append_files(std::move(gathered.files));
            // A folder cut short is told, or the user would take the rows for all there is.
            if (!gathered.unreadable.empty()) {
                std::string text;
                for (const app::UnreadableFolder& folder : gathered.unreadable)
                    text += (text.empty() ? "" : "\n") + app::unreadable_folder_sentence(folder);
                platform::shell().post_message(text, "提示", platform::MessageIcon::stop);
            }
        });
}

app::BatchPlan UploadWindow::batch_plan() const
{
    return plan_of(*list_, app::integer_value_of_text(pause_box_->get_text()));
}

app::BatchPlan UploadWindow::plan_of(const ListedRows& list, std::int32_t pause_seconds)
{
    app::BatchPlan plan;
    plan.pause_seconds = pause_seconds;
    app::apply_test_timings_from_environment(plan);
    plan.rows.reserve(list.rows.size());
    for (std::size_t position = 0; position < list.rows.size(); ++position)
        plan.rows.push_back(plan_row(list, static_cast<int>(position)));
    return plan;
}

app::BatchRow UploadWindow::plan_row(const ListedRows& list, int position)
{
    const ListedRow& row = list.rows[static_cast<std::size_t>(position)];
    app::BatchRow added = row.taken_up ? *row.taken_up : app::BatchRow{};
    added.position = position;
    added.path = row.path;
    const ListedBoard& board = list.boards[row.board];
    added.board_id = board.id;
    added.board_title = board.title;
    return added;
}

void UploadWindow::hold_rows(bool held)
{
    batch_running_ = held;
    import_button_->setEnabled(!held);
    start_button_->setEnabled(!held);
    file_list_->set_accepts_file_drops(!held);
}

void UploadWindow::enter_running_state()
{
    hold_rows(true);
    start_button_->set_caption(running_start_caption);
}

void UploadWindow::start_batch()
{
    if (batch_running_)
        return;
    // The rows cannot change while the batch runs (import is disabled), so they are handed
    // over now, once. For many rows the plan is made, and the journal asked about each file (a
    // stat and a query a row), off the GUI thread, the rows held meanwhile.
    const std::int32_t pause_seconds = app::integer_value_of_text(pause_box_->get_text());
    const bool many = journal_ && rows_.size() > rows_checked_in_place;
    if (many)
        hold_rows(true);
    using Checked = std::pair<app::BatchPlan, std::vector<app::AlreadyPinned>>;
    run_then<Checked>(
        this, many,
        [list = list_, pause_seconds, journal = journal_, account = app::session().user_url_name] {
            app::BatchPlan plan = plan_of(*list, pause_seconds);
            std::vector<app::AlreadyPinned> earlier =
                journal ? app::already_pinned(*journal, account, plan) : std::vector<app::AlreadyPinned>{};
            return Checked{std::move(plan), std::move(earlier)};
        },
        [this, many](Checked checked) {
            if (many)
                hold_rows(false);
            start_checked(std::move(checked.first), checked.second);
        });
}

void UploadWindow::start_checked(app::BatchPlan plan, const std::vector<app::AlreadyPinned>& earlier_pins)
{
    // Files already pinned on their board: "√" in this list, or done in the journal.
    std::vector<std::pair<std::size_t, std::string>> pinned;
    std::vector<bool> found(plan.rows.size(), false);
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const app::RowOutcome* outcome = row_at(plan.rows[i].position).outcome.get();
        if (outcome && outcome->pinned && !plan.rows[i].takes_up) {
            pinned.emplace_back(i, outcome->pin_id);
            found[i] = true;
        }
    }
    for (const app::AlreadyPinned& earlier : earlier_pins)
        if (earlier.row < found.size() && !found[earlier.row]) {
            pinned.emplace_back(earlier.row, earlier.pin_id);
            found[earlier.row] = true;
        }
    if (!pinned.empty() &&
        !platform::shell().ask_yes_no(already_pinned_question(pinned.size()), "提示", this, /*yes_is_default=*/false)) {
        for (const auto& [row, pin_id] : pinned) {
            const int position = plan.rows[row].position;
            set_mark(position, app::done_mark);
            set_tooltip(position, "这个文件已经在这个画板上建成 pin，没有再传：" + app::pin_address(pin_id));
        }
        std::vector<app::BatchRow> rows;
        for (std::size_t i = 0; i < plan.rows.size(); ++i)
            if (!found[i])
                rows.push_back(std::move(plan.rows[i]));
        plan.rows = std::move(rows);
        if (plan.rows.empty())
            return;
    }
    // Rows whose pin may exist ("×" with pin-unsure) go again only on the user's word; 否 is the
    // default, and leaves them as they are.
    std::size_t unsure = 0;
    for (const app::BatchRow& row : plan.rows)
        unsure += is_pin_unsure(row.position) ? 1 : 0;
    if (unsure > 0 &&
        !platform::shell().ask_yes_no(unsure_question(unsure), "提示", this, /*yes_is_default=*/false)) {
        std::erase_if(plan.rows, [this](const app::BatchRow& row) { return is_pin_unsure(row.position); });
        if (plan.rows.empty())
            return;
    }
    run_plan(std::move(plan));
}

bool UploadWindow::is_pin_unsure(int position) const
{
    if (!has_row(position))
        return false;
    const app::RowOutcome* outcome = row_at(position).outcome.get();
    return outcome && app::entry_of(outcome->reason).retry == app::Retry::on_user_word;
}

void UploadWindow::run_plan(app::BatchPlan plan)
{
    if (batch_running_)
        return;
    // The batch begins in the journal here, claiming the rows it takes back from cut-off
    // batches; a row another program took meanwhile is left out. A row is a row written, so
    // many rows are written off the GUI thread, the rows held meanwhile.
    const bool many = journal_ && plan.rows.size() > rows_checked_in_place;
    if (many)
        hold_rows(true);
    run_then<app::RecordedPlan>(
        this, many,
        [journal = journal_, account = app::session().user_url_name, plan = std::move(plan)]() mutable {
            return app::begin_recorded_batch(journal.get(), account, std::move(plan));
        },
        [this, many](app::RecordedPlan recorded) {
            if (many)
                hold_rows(false);
            start_recorded(std::move(recorded));
        });
}

void UploadWindow::start_recorded(app::RecordedPlan recorded)
{
    for (const app::BatchRow& row : recorded.left_out)
        set_tooltip(row.position, "这个文件已由另一个程序接手上传，这里不再发送。");
    const bool left_out_any = !recorded.left_out.empty();
    app::BatchPlan plan = std::move(recorded.plan);
    if (journal_)
        for (const app::BatchRow& row : plan.rows)
            if (has_row(row.position))
                row_at(row.position).taken_up.reset();
    // Every row taken by another program: nothing is left to start.
    if (plan.rows.empty() && left_out_any) {
        tell_journal_problem();
        return;
    }
    enter_running_state();
    halt_sentence_.clear();
    signed_out_ = false;
    progress_ = app::BatchCount::of(plan);
    start_button_->setToolTip(platform::plain_tooltip(progress_text()));
    auto observers = std::make_shared<app::ObserverList>();
    observers->add(std::make_shared<WindowBatchObserver>(*this, *this));
    if (journal_)
        observers->add(std::make_shared<app::JournalObserver>(journal_, recorded.batch));
    // A lapsed session asks the user for the password again, over this window.
    plan.sign_in_again = [owner = QPointer<QWidget>(this)] { return sign_in_again_over(owner); };
    app::batch_runner().start(std::move(plan), app::session().session_cookie_text, std::move(observers));
}

std::string UploadWindow::progress_text() const
{
    const app::BatchCount& p = progress_;
    // A row the program's end cut short shows as failed: the window is going away with it.
    return batch_progress_text(p.finished(), p.total, p.pinned, p.failed + p.stopped, p.rows_time, p.pause_seconds);
}

void UploadWindow::show_row_started(int position)
{
    // A row tried again after a network wait starts with a clean tooltip.
    set_tooltip(position, {});
    // The row being uploaded is in view, so the user can follow the batch.
    if (QTableWidgetItem* item = position < shown_rows_ ? file_list_->item(position, 0) : nullptr)
        file_list_->scrollToItem(item);
}

void UploadWindow::show_network_wait(int position, const app::NetworkWait& wait)
{
    const std::string text = network_wait_text(wait);
    set_tooltip(position, text);
    start_button_->setToolTip(platform::plain_tooltip(text));
}

void UploadWindow::show_row_finished(int position, const app::RowOutcome& outcome)
{
    // A row the journal's failure or a lapsed session stopped keeps its mark: what it made is
    // in the journal.
    if (outcome.reason == app::Reason::journal_failed || outcome.reason == app::Reason::signed_out) {
        if (outcome.reason == app::Reason::journal_failed)
            halt_sentence_ = outcome.sentence.chinese;
        else
            signed_out_ = true;
        set_tooltip(position, outcome.sentence.chinese);
        progress_.count(outcome);
        return;
    }
    set_mark(position, app::mark_of(outcome));
    set_tooltip(position, status_tooltip(outcome));
    if (has_row(position)) {
        ListedRow& row = row_at(position);
        row.outcome = std::make_unique<app::RowOutcome>(outcome);
        row.note.clear();
        row.taken_up.reset();
    }
    progress_.count(outcome);
    start_button_->setToolTip(platform::plain_tooltip(progress_text()));
}

void UploadWindow::show_batch_ended(app::BatchEnd how)
{
    // A batch cut short by the program's end leaves the window as it is: it is going away.
    if (how == app::BatchEnd::stopped && !signed_out_)
        return;
    batch_running_ = false;
    file_list_->set_accepts_file_drops(true);
    import_button_->setEnabled(true);
    start_button_->setEnabled(true);
    start_button_->set_caption(idle_start_caption);
    start_button_->setToolTip(QString());
    // The window is Idle before the box shows, so a new batch may start while it is open.
    if (how == app::BatchEnd::halted) {
        platform::shell().post_message(halt_sentence_ + "。\n为了不重复上传，批次在下一个请求之前停止了；"
                                                         "上传记录能写入后，重新登录即可接着上传没有完成的文件。",
                                       "上传记录", platform::MessageIcon::stop);
        journal_ ? (void)journal_->take_problem() : void();
        return;
    }
    // Stopped while the program goes on: the session lapsed and no new sign-in came.
    if (how == app::BatchEnd::stopped) {
        signed_out_ = false;
        platform::shell().post_message("登录已失效，批次已停止。\n没有完成的文件留在列表中，重新开始上传即可接着上传。",
                                       "提示", platform::MessageIcon::information);
        return;
    }
    // Someone looking elsewhere learns of the end there too.
    if (!isActiveWindow()) {
        send_desktop_notification(batch_end_summary(progress_.pinned, progress_.failed + progress_.stopped));
        QApplication::alert(this);
    }
    platform::shell().post_message("全部处理完毕！", "提示", platform::MessageIcon::information);
    tell_journal_problem();
}

void UploadWindow::tell_journal_problem()
{
    if (!journal_)
        return;
    if (const std::optional<journal::Problem> problem = journal_->take_problem())
        platform::shell().post_message(problem->message, "上传记录", platform::MessageIcon::information);
}

void UploadWindow::offer_resume()
{
    if (!journal_ || batch_running_)
        return;
    const std::string& account = app::session().user_url_name;
    std::vector<journal::RowRecord> rows = journal_->unfinished_rows(account);
    // Rows this list holds already, waiting for their batch to claim them, are not offered twice.
    std::set<std::pair<journal::BatchId, std::int64_t>> listed;
    for (const ListedRow& row : rows_)
        if (row.taken_up && row.taken_up->takes_up)
            listed.emplace(row.taken_up->takes_up->batch, row.taken_up->takes_up->index);
    std::erase_if(rows, [&listed](const journal::RowRecord& row) {
        return listed.contains({row.key.batch, row.key.index});
    });
    if (rows.empty())
        return;
    const bool take_back = platform::shell().ask_yes_no(
        resume_question(rows.size()),
        "提示", this);
    std::size_t unsure = 0;
    for (const journal::RowRecord& row : rows)
        unsure += journal::recovery_of(row) == journal::Recovery::unsure ? 1 : 0;
    // Rows whose pin may exist go back only on the user's word; 否 is the default.
    const bool take_unsure =
        take_back && unsure > 0 && platform::shell().ask_yes_no(unsure_question(unsure), "提示", this, false);

    std::vector<journal::RowKey> given_up;
    std::vector<ListedFile> files;
    for (const journal::RowRecord& row : rows) {
        const bool is_unsure = journal::recovery_of(row) == journal::Recovery::unsure;
        if (!take_back || (is_unsure && !take_unsure)) {
            given_up.push_back(row.key);
            continue;
        }
        files.push_back({row.path, row.board_id, row.board_title, resume_note(row), app::row_taking_up(row, 0)});
    }
    append_rows(files);
    // Rows given up are settled now; rows put back are claimed when their batch starts.
    journal_->settle(given_up);
}

UploadWindow* load_upload_window()
{
    auto* window = new UploadWindow(app::program_journal());
    window->open();
    // Once the window shows: the offer of what a cut-off batch left, and a problem with the
    // journal itself, told once.
    QTimer::singleShot(0, window, [window] {
        window->offer_resume();
        window->tell_journal_problem();
    });
    return window;
}

} // namespace yejian::gui
