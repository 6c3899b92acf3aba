// The Upload window with the journal: the offer to put back what a cut-off batch left (yes,
// no, nothing to offer), the window's batches written to the journal, and a journal that
// cannot be used told once while the batch goes on as without it.

#include "app/batch_runner.h"
#include "app/session_state.h"
#include "app/upload_batch.h"
#include "gui/upload_window.h"
#include "journal_fixture.h"
#include "platform/qt/gui_requests.h"
#include "platform/qt/program_font.h"
#include "platform/qt/scripted_shell.h"
#include "text/sha256.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

using namespace yejian;
using journal::testing::HelperProcess;
using journal::testing::TempFolder;

namespace {

constexpr const char* account = "yejian-demo";

// A batch of three rows (done, sending, waiting) begun by another process that then died.
void leave_a_cut_off_batch(const std::string& journal_path)
{
    HelperProcess helper({"own-batch", journal_path, account});
    QVERIFY(helper.read_line().value_or("").starts_with("batch "));
    helper.close_input();
    helper.wait();
}

} // namespace

class UploadWindowJournalTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { platform::apply_program_font(); }
    void init()
    {
        platform::reset_gui_shutdown();
        app::reset_session_state();
        app::session().user_url_name = account;
        folder_ = std::make_unique<TempFolder>();
        desktop_ = std::make_unique<platform::ScriptedShell>();
        in_place_ = std::make_unique<platform::ShellOverride>(*desktop_);
    }
    void cleanup()
    {
        in_place_.reset();
        desktop_.reset();
        folder_.reset();
    }

    void yesPutsTheRowsBackWithTheirBoardsAndTheInFlightNote();
    void noGivesThemUpAndNothingLeftShowsNothing();
    void theWindowsBatchesAreKept();
    void aFileAlreadyPinnedOnItsBoardIsAskedAboutAndSkippedByDefault();
    void manyRowsAreCheckedAndBegunOffTheGuiThreadWhileTheyAreHeld();
    void aRowWhosePinMayExistIsAskedAboutBeforeStartSendsItAgain();
    void aJournalThatCannotBeOpenedIsToldOnceAndTheBatchGoesOn();
    void clearingOldRecordsAsksFirstAndKeepsWhatCouldBeTakenUp();

private:
    std::shared_ptr<journal::Journal> open_journal(const std::string& path)
    {
        return std::make_shared<journal::Journal>(journal::Journal::open(path));
    }
    // A journal whose only batch pinned `earlier` (the content it has now) on board 77 as p9.
    std::shared_ptr<journal::Journal> journal_with_pinned(const std::string& earlier)
    {
        auto journal = open_journal(folder_->file("journal.sqlite3"));
        std::ofstream(earlier) << "the same bytes";
        const auto batch = journal->begin_batch(account, {{0, earlier, 77, "画板"}});
        if (!batch)
            return journal;
        journal->row_reached(*batch, 0, journal::RowState::linking,
                             {1, "p9", text::sha256_of_file(earlier).value_or("")});
        journal::RowEnd done;
        done.result = journal::RowEnd::Result::done;
        journal->row_finished(*batch, 0, done);
        return journal;
    }

    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<platform::ScriptedShell> desktop_;
    std::unique_ptr<platform::ShellOverride> in_place_;
};

void UploadWindowJournalTest::yesPutsTheRowsBackWithTheirBoardsAndTheInFlightNote()
{
    const std::string path = folder_->file("journal.sqlite3");
    leave_a_cut_off_batch(path);
    auto journal = open_journal(path);
    gui::UploadWindow window(journal);
    window.open();
    window.append_files({"/already/listed.jpg"});
    desktop_->add_question_answer(true);
    window.offer_resume();

    const auto questions = desktop_->questions();
    QCOMPARE(questions.size(), std::size_t{1});
    QCOMPARE(questions[0].text, std::string("上次有 2 个文件没有传完。要把它们放回列表吗？\n选“否”将放弃这些文件，以后不再提示。"));
    QCOMPARE(questions[0].owner, static_cast<QWidget*>(&window));
    platform::ReportList& list = window.file_list();
    QCOMPARE(list.row_count(), 3);
    // One import of their own, numbered from 1, each with its recorded board, marked "－".
    for (int row : {1, 2}) {
        QCOMPARE(list.cell_text(row, 0), std::to_string(row));
        QCOMPARE(list.row_value(row), std::int64_t{77});
        QCOMPARE(list.cell_text(row, 1), std::string("画板"));
        QCOMPARE(list.cell_text(row, 3), std::string("－"));
    }
    QVERIFY(list.cell_text(1, 2).starts_with("/nowhere/1-"));
    QVERIFY(list.cell_text(2, 2).starts_with("/nowhere/2-"));
    // The row that was cut off during its upload starts again from the upload; the mark says so.
    QVERIFY2(list.cell_tooltip(1, 3).find("这次重新上传") != std::string::npos, list.cell_tooltip(1, 3).c_str());
    QVERIFY(list.cell_tooltip(2, 3).find("还没有轮到") != std::string::npos);

    // Not claimed yet: a window closed now would leave them on offer. A second offer in this
    // window does not list them twice.
    QCOMPARE(journal->unfinished_rows(account).size(), std::size_t{2});
    window.offer_resume();
    QCOMPARE(desktop_->questions().size(), std::size_t{1});
    QCOMPARE(list.row_count(), 3);

    // The batch claims them as it begins: nothing is offered again.
    window.pause_box().set_text("0");
    QTest::mouseClick(&window.start_button(), Qt::LeftButton);
    QVERIFY(journal->unfinished_rows(account).empty());
    QTRY_VERIFY_WITH_TIMEOUT(window.start_button().isEnabled(), 60000);
    app::batch_runner().join_all();
}

void UploadWindowJournalTest::noGivesThemUpAndNothingLeftShowsNothing()
{
    const std::string path = folder_->file("journal.sqlite3");
    auto fresh = open_journal(path);
    gui::UploadWindow untouched(fresh);
    untouched.offer_resume();
    QVERIFY(desktop_->questions().empty()); // a fresh start asks nothing

    leave_a_cut_off_batch(path);
    gui::UploadWindow window(fresh);
    window.offer_resume(); // nothing scripted: the answer is 否
    QCOMPARE(desktop_->questions().size(), std::size_t{1});
    QCOMPARE(window.file_list().row_count(), 0);
    QVERIFY(fresh->unfinished_rows(account).empty());
    // Rows of another account are never offered here.
    app::session().user_url_name = "someone-else";
    leave_a_cut_off_batch(path);
    window.offer_resume();
    QCOMPARE(desktop_->questions().size(), std::size_t{1});
}

void UploadWindowJournalTest::aFileAlreadyPinnedOnItsBoardIsAskedAboutAndSkippedByDefault()
{
    // The earlier file is a pin on board 77, its content hash recorded.
    auto journal = journal_with_pinned(folder_->file("earlier.jpg"));
    const auto batch = journal->latest_batch(account);
    QVERIFY(batch);
    const std::string renamed = folder_->file("renamed.jpg");
    std::ofstream(renamed) << "the same bytes";

    app::session().board_table = {{77, "画板"}};
    gui::UploadWindow window(journal);
    window.open();
    window.append_files({renamed});
    QTest::mouseClick(&window.start_button(), Qt::LeftButton); // nothing scripted: 否
    const auto questions = desktop_->questions();
    QCOMPARE(questions.size(), std::size_t{1});
    QCOMPARE(questions[0].text, gui::already_pinned_question(1));
    QVERIFY(!questions[0].yes_is_default);
    // Marked "√" with the earlier pin, and no batch started for it.
    QCOMPARE(window.file_list().cell_text(0, 3), std::string("√"));
    QVERIFY(window.file_list().cell_tooltip(0, 3).find("/pins/p9/") != std::string::npos);
    QVERIFY(window.start_button().isEnabled());
    QCOMPARE(journal->latest_batch(account)->id, batch->id);
}

void UploadWindowJournalTest::manyRowsAreCheckedAndBegunOffTheGuiThreadWhileTheyAreHeld()
{
    auto journal = journal_with_pinned(folder_->file("earlier.jpg"));
    const std::string renamed = folder_->file("renamed.jpg");
    std::ofstream(renamed) << "the same bytes";
    app::session().board_table = {{77, "画板"}};
    gui::UploadWindow window(journal);
    window.open();
    window.pause_box().set_text("0");
    // Files that are not there fail at once; the last one is pinned already.
    std::vector<std::string> paths;
    for (int i = 0; i < 1200; ++i)
        paths.push_back(folder_->file("gone-" + std::to_string(i) + ".jpg"));
    paths.push_back(renamed);
    window.append_files(paths);
    QTest::mouseClick(&window.start_button(), Qt::LeftButton); // nothing scripted: 否
    // Held until the batch ends: nothing can be added or started meanwhile.
    QVERIFY(!window.import_button().isEnabled());
    QVERIFY(!window.file_list().accepts_file_drops());
    window.append_files({folder_->file("late.jpg")});
    QCOMPARE(window.row_count(), 1201);

    QTRY_VERIFY_WITH_TIMEOUT(window.start_button().isEnabled(), 120000);
    app::batch_runner().join_all();
    const auto questions = desktop_->questions();
    QCOMPARE(questions.size(), std::size_t{1});
    QCOMPARE(questions[0].text, gui::already_pinned_question(1));
    QCOMPARE(window.file_list().cell_text(1200, 3), std::string("√"));
    QVERIFY(window.file_list().cell_tooltip(1200, 3).find("/pins/p9/") != std::string::npos);
    QCOMPARE(window.file_list().cell_text(1199, 3), std::string("×"));
    // The batch in the journal holds every row but the pinned one, each at its place.
    const auto batch = journal->latest_batch(account);
    QVERIFY(batch && batch->status == journal::BatchStatus::finished);
    const auto rows = journal->rows_of(batch->id);
    QCOMPARE(rows.size(), std::size_t{1200});
    QCOMPARE(rows[1199].position, std::int64_t{1199});
    QCOMPARE(rows[1199].path, paths[1199]);
    QVERIFY(window.import_button().isEnabled());
}

void UploadWindowJournalTest::aRowWhosePinMayExistIsAskedAboutBeforeStartSendsItAgain()
{
    gui::UploadWindow window(nullptr);
    window.open();
    window.append_files({folder_->file("maybe.jpg")});
    app::RowOutcome unsure;
    unsure.reason = app::Reason::pin_unsure;
    unsure.sentence.chinese = "建 pin 时连接中断，这个 pin 可能已经建成";
    window.show_row_finished(0, unsure);
    QTest::mouseClick(&window.start_button(), Qt::LeftButton); // nothing scripted: 否
    const auto questions = desktop_->questions();
    QCOMPARE(questions.size(), std::size_t{1});
    QCOMPARE(questions[0].text, gui::unsure_question(1));
    QVERIFY(!questions[0].yes_is_default);
    // Left as it was, and no batch started.
    QCOMPARE(window.file_list().cell_text(0, 3), std::string("×"));
    QVERIFY(window.start_button().isEnabled());
    QVERIFY(!window.batch_running());
}

void UploadWindowJournalTest::theWindowsBatchesAreKept()
{
    auto journal = open_journal(folder_->file("journal.sqlite3"));
    gui::UploadWindow window(journal);
    window.open();
    window.pause_box().set_text("0"); // no pause needed between the two rows here
    window.append_files({folder_->file("gone-1.jpg"), folder_->file("gone-2.jpg")});
    QTest::mouseClick(&window.start_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.start_button().isEnabled(), 60000);
    app::batch_runner().join_all();

    const auto batch = journal->latest_batch(account);
    QVERIFY(batch);
    QVERIFY(batch->status == journal::BatchStatus::finished);
    const auto rows = journal->rows_of(batch->id);
    QCOMPARE(rows.size(), std::size_t{2});
    QCOMPARE(rows[1].position, std::int64_t{1});
    QCOMPARE(rows[1].reason_code.value_or(""), std::string("file-unreadable"));
    QVERIFY(desktop_->messages().size() == 1); // only the box that ends the batch
}

void UploadWindowJournalTest::aJournalThatCannotBeOpenedIsToldOnceAndTheBatchGoesOn()
{
    std::ofstream(folder_->file("a-file")) << "x";
    auto journal = open_journal(folder_->file("a-file") + "/journal.sqlite3");
    QVERIFY(!journal->usable());
    gui::UploadWindow window(journal);
    window.open();
    window.offer_resume();
    window.tell_journal_problem();
    QCOMPARE(desktop_->messages().size(), std::size_t{1});
    QCOMPARE(desktop_->messages()[0].title, std::string("上传记录"));

    window.append_files({folder_->file("gone.jpg")});
    QTest::mouseClick(&window.start_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.start_button().isEnabled(), 60000);
    app::batch_runner().join_all();
    QCOMPARE(window.file_list().cell_text(0, 3), std::string("×"));
    const auto messages = desktop_->messages();
    QCOMPARE(messages.size(), std::size_t{2}); // the end of the batch; the problem was told already
    QCOMPARE(messages[1].text, std::string("全部处理完毕！"));
}

void UploadWindowJournalTest::clearingOldRecordsAsksFirstAndKeepsWhatCouldBeTakenUp()
{
    const std::string path = folder_->file("journal.sqlite3");
    auto journal = open_journal(path);
    const auto ended_batch = [&](std::int64_t days_ago, bool pin_unsure) {
        const auto id = journal->begin_batch(account, {{1, "/p/a.jpg", 7, "风景"}});
        journal::RowEnd outcome{journal::RowEnd::Result::done, {}, {}, 1, "p1", 1, 2};
        if (pin_unsure) {
            outcome.result = journal::RowEnd::Result::failed;
            outcome.reason_code = std::string(journal::pin_unsure_reason);
            outcome.pin_id.reset();
        }
        journal->row_finished(*id, 0, outcome);
        journal->end_batch(*id, journal::BatchEnding::finished, 3);
        const auto started = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 (std::chrono::system_clock::now() - std::chrono::hours(24 * days_ago))
                                     .time_since_epoch())
                                 .count();
        journal::testing::execute_sql(path, "UPDATE batches SET started_ms = " + std::to_string(started) +
                                                " WHERE id = " + std::to_string(*id));
        return *id;
    };
    const journal::BatchId old_done = ended_batch(40, false);
    const journal::BatchId recent = ended_batch(10, false);
    const journal::BatchId old_unsure = ended_batch(40, true);

    gui::UploadWindow window(journal);
    const auto find_entry = [&] {
        auto menu = window.file_list_menu(-1);
        const auto found = std::find_if(menu.begin(), menu.end(), [](const gui::MenuEntry& entry) {
            return entry.text == gui::forget_records_entry;
        });
        return found == menu.end() ? std::function<void()>() : found->choose;
    };
    const auto choose = find_entry();
    QVERIFY(choose);

    // Nothing scripted: the answer is 否, the default, and nothing is removed.
    choose();
    QCOMPARE(desktop_->questions().size(), std::size_t{1});
    QVERIFY(!desktop_->questions()[0].yes_is_default);
    QVERIFY(journal->batch(old_done));
    QVERIFY(desktop_->messages().empty());

    desktop_->add_question_answer(true);
    find_entry()();
    QVERIFY(!journal->batch(old_done));
    QVERIFY(journal->batch(recent));
    QVERIFY(journal->batch(old_unsure));
    QCOMPARE(desktop_->messages().size(), std::size_t{1});
    QCOMPARE(desktop_->messages()[0].text, std::string("已清理 1 批上传记录（1 个文件）。"));

    // A window without a journal has no such item.
    gui::UploadWindow without;
    for (const gui::MenuEntry& entry : without.file_list_menu(-1))
        QVERIFY(entry.text != gui::forget_records_entry);
}

QTEST_MAIN(UploadWindowJournalTest)
#include "upload_window_journal_test.moc"
