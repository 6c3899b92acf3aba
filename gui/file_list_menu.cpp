// The file list's menu: retry the failed rows, copy or export the rows, open a pin's page,
// clear old records from the upload journal.

#include "app/row_outcome.h"
#include "app/upload_batch.h"
#include "app/upload_requests.h"
#include "gui/upload_window.h"
#include "platform/qt/shell.h"
#include "text/table_text.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>

#include <chrono>
#include <fstream>

namespace yejian::gui {
namespace {

// Six columns, in the order each row from rows_table fills them.
const std::vector<std::string> table_header = {"序号", "分类", "文件名", "状态", "pin 地址", "原因"};

// Records older than this many days are the ones forget_old_records removes.
constexpr std::int64_t forget_after_days = 30;

} // namespace

// The selected rows, or every row when nothing is selected, so that the menu's actions then apply
// to the whole list.
std::vector<int> UploadWindow::menu_rows() const
{
    std::vector<int> rows = file_list_->selected_rows();
    if (rows.empty())
        for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
            rows.push_back(row);
    return rows;
}

std::vector<std::vector<std::string>> UploadWindow::rows_table(const std::vector<int>& rows) const
{
    std::vector<std::vector<std::string>> table = {table_header};
    for (int row : rows) {
        // Row numbers may no longer be in the list by the time the table is built; those rows are
        // skipped.
        if (!has_row(row))
            continue;
        const ListedRow& listed = row_at(row);
        std::string pin_address;
        std::string reason;
        // The pin address is filled only for a pinned outcome. Otherwise the reason is the
        // outcome's Chinese sentence, or the row's note when it has no outcome yet.
        if (listed.outcome && listed.outcome->pinned)
            pin_address = app::pin_address(listed.outcome->pin_id);
        else if (listed.outcome)
            reason = listed.outcome->sentence.chinese;
        else
            reason = listed.note;
        table.push_back({std::to_string(listed.number), board_at(listed).title, listed.path, std::string(listed.mark),
                         pin_address, reason});
    }
    return table;
}

// Copy and export are always offered. Retry, open pin page and forget records are offered only
// while no batch runs, because each of them changes rows or the journal.
std::vector<MenuEntry> UploadWindow::file_list_menu(int row_under_pointer)
{
    const std::vector<int> rows = menu_rows();
    std::vector<MenuEntry> entries;
    if (!batch_running_) {
        std::vector<int> failed;
        // Only rows marked failed are counted, and the label shows how many: 3 such rows give "（3
        // 个）". The list is captured by value because the action runs after this call returns.
        for (int row : rows)
            if (has_row(row) && row_at(row).mark == app::failed_mark)
                failed.push_back(row);
        if (!failed.empty())
            entries.push_back({"重新上传失败的文件（" + std::to_string(failed.size()) + " 个）",
                               [this, failed] { retry_failed(failed); }});
    }
    entries.push_back({"复制", [this, rows] { copy_rows(rows); }});
    entries.push_back({"导出为 CSV…", [this, rows] { export_rows(rows); }});
    if (!batch_running_ && has_row(row_under_pointer)) {
        const app::RowOutcome* outcome = row_at(row_under_pointer).outcome.get();
        // The page is offered only for a row that is both pinned and marked done, so a row reset
        // to imported for a retry offers no link.
        if (outcome && outcome->pinned && row_at(row_under_pointer).mark == app::done_mark) {
            const std::string address = app::pin_address(outcome->pin_id);
            entries.push_back({"打开 pin 页面", [address] { platform::shell().open_address(address); }});
        }
    }
    if (!batch_running_ && journal_)
        entries.push_back({std::string(forget_records_entry), [this] { forget_old_records(); }});
    return entries;
}

void UploadWindow::show_context_menu(const QPoint& at)
{
    const QModelIndex index = file_list_->indexAt(at);
    QMenu menu(this);
    // A click on no row passes -1 as the row under the pointer. Each entry's action is moved into
    // its connection, since the entries vector is a temporary.
    for (MenuEntry& entry : file_list_menu(index.isValid() ? index.row() : -1))
        QObject::connect(menu.addAction(QString::fromStdString(entry.text)), &QAction::triggered, this,
                         std::move(entry.choose));
    // exec blocks until an action is chosen or the menu is dismissed. The point is in viewport
    // coordinates, so it is mapped to global coordinates for the menu's position.
    menu.exec(file_list_->viewport()->mapToGlobal(at));
}

void UploadWindow::retry_failed(const std::vector<int>& rows)
{
    if (batch_running_ || rows.empty())
        return;
    // Rows whose pin may exist go again only on the user's word; 否 is the default.
    std::size_t unsure = 0;
    // The question is asked only when at least one row's pin may exist; with none, take_unsure
    // stays false and is never needed.
    for (int row : rows)
        unsure += is_pin_unsure(row) ? 1 : 0;
    const bool take_unsure =
        unsure > 0 && platform::shell().ask_yes_no(unsure_question(unsure), "提示", this, /*yes_is_default=*/false);
    // Only the rows sent again are made into the plan: the list may hold 100,000.
    app::BatchPlan plan;
    plan.pause_seconds = app::integer_value_of_text(pause_box_->get_text());
    std::vector<app::BatchRow> retried;
    for (int row : rows) {
        if (!has_row(row) || (is_pin_unsure(row) && !take_unsure))
            continue;
        const app::RowOutcome* outcome = row_at(row).outcome.get();
        // Marks are reset and tooltips cleared before the plan runs, so the list shows these rows
        // as waiting again.
        set_mark(row, app::imported_mark);
        set_tooltip(row, {});
        app::BatchRow retried_row_of = plan_row(*list_, row);
        // A row with an earlier outcome is rebuilt from it by retried_row; a row without one goes
        // as planned.
        retried.push_back(outcome ? retried_row(std::move(retried_row_of), *outcome) : std::move(retried_row_of));
    }
    // When every row was skipped (all unsure and declined), nothing runs.
    if (retried.empty())
        return;
    plan.rows = std::move(retried);
    run_plan(std::move(plan));
}

void UploadWindow::forget_old_records()
{
    if (batch_running_ || !journal_)
        return;
    // 否 is the default: what is forgotten cannot be retried, reported or known as pinned again.
    if (!platform::shell().ask_yes_no(forget_records_question, "清理上传记录", this, /*yes_is_default=*/false))
        return;
    const auto now = std::chrono::system_clock::now();
    // The cutoff is now minus 30 × 24 hours, in milliseconds since the epoch: 30 days is
    // 2,592,000,000 ms.
    const journal::UnixMillis before =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            (now - std::chrono::hours(24 * forget_after_days)).time_since_epoch())
            .count();
    const std::optional<journal::Journal::Forgotten> forgotten = journal_->forget_before(before);
    // Called before the empty result is checked, so a journal failure is reported even when
    // nothing was forgotten.
    tell_journal_problem();
    if (!forgotten)
        return;
    platform::shell().post_message("已清理 " + std::to_string(forgotten->batches) + " 批上传记录（" +
                                       std::to_string(forgotten->rows) + " 个文件）。",
                                   "清理上传记录", platform::MessageIcon::information);
}

void UploadWindow::copy_rows(const std::vector<int>& rows) const
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(text::tab_separated(rows_table(rows))));
}

void UploadWindow::export_rows(const std::vector<int>& rows)
{
    const std::string suggested = (QDir::homePath() + QStringLiteral("/叶笺上传记录.csv")).toStdString();
    const std::string path = platform::shell().choose_save_file("导出为 CSV", suggested, "CSV 文件 (*.csv)", this);
    if (path.empty())
        return;
    const std::string document = text::csv_document(rows_table(rows));
    // Binary mode writes the CSV bytes exactly as produced; trunc replaces any file already at
    // that path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
    out.close();
    // Checked after close, so a failure to open, write or flush all end in the same message.
    if (!out)
        platform::shell().post_message("无法写入 " + path + "，记录没有导出。", "导出失败", platform::MessageIcon::stop);
}

} // namespace yejian::gui
