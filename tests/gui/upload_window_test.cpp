/*
 * Qt Test suite that drives gui::UploadWindow through its public accessors and checks its frame,
 * control geometry, texts, colours and columns, then its behaviour: the board list taken from the
 * session's board table, file imports answered by a scripted shell, the batch plan built from the
 * window's own rows, and gui::WindowBatchObserver reports posted from worker threads. init()
 * resets the session before each test, and the board table must be installed before the window is
 * opened, because the list is filled when the window is made. Tests that touch dialogs, messages
 * or links install a platform::ScriptedShell through a ShellOverride for the test's scope, so
 * those calls are recorded and answered from its queue.
 */
#include "app/batch_runner.h"
#include "app/service_constants.h"
#include "app/session_state.h"
#include "app/upload_batch.h"
#include "gui/start_captions.h"
#include "gui/upload_window.h"
#include "gui/window_batch_observer.h"
#include "platform/qt/program_folder.h"
#include "platform/qt/program_font.h"
#include "platform/qt/scripted_shell.h"

#include <QHeaderView>
#include <QtTest>

#include <memory>
#include <thread>

using namespace yejian;
using platform::Label;

namespace {

// 3000000001 is above 2147483647, so any narrowing to a 32-bit int between the board table and a
// row's value would show up as a different number in the comparisons.
constexpr std::int64_t big_board_id = 3000000001; // above 2^31: must not wrap

void install_boards(const std::vector<app::BoardRecord>& boards)
{
    // The table is resized first and then filled by index, so its size always equals the vector's;
    // an empty vector leaves an empty table.
    app::session().replace_board_table(static_cast<std::int64_t>(boards.size()));
    for (std::size_t k = 0; k < boards.size(); ++k)
        app::session().board_table[k] = boards[k];
}

// Index 0 is selected by default, so an import made without touching the list gets the wide id;
// the third entry checks that negative ids pass through unchanged.
const std::vector<app::BoardRecord> three_boards = {
    {big_board_id, "风景"}, {27182818, "插画参考"}, {-7, "旧画板"}};

// open() is called at once so that visibility and geometry checks see a shown window; resetting
// the returned pointer destroys the window, which the observer test relies on.
std::unique_ptr<gui::UploadWindow> open_upload_window()
{
    auto window = std::make_unique<gui::UploadWindow>();
    window->open();
    return window;
}

// A defaulted == lets QCOMPARE compare whole vectors of rows, covering the four cell texts and the
// hidden row value together.
struct Row {
    std::string number;
    std::string board_title;
    std::string path;
    std::string status;
    std::int64_t board_id;
    bool operator==(const Row&) const = default;
};

// Reads what the list control holds, not the window's own rows, so after a large import it can see
// fewer rows until the list has caught up.
std::vector<Row> rows_of(gui::UploadWindow& window)
{
    platform::ReportList& list = window.file_list();
    std::vector<Row> rows;
    for (int r = 0; r < list.row_count(); ++r)
        rows.push_back({list.cell_text(r, 0), list.cell_text(r, 1), list.cell_text(r, 2),
                        list.cell_text(r, 3), list.row_value(r)});
    return rows;
}

// Runs `work` on a thread of its own while the GUI thread serves its control requests.
void run_on_worker(const std::function<void()>& work)
{
    // Atomic because the worker writes it and the GUI thread reads it in the loop below.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    // Events are processed in slices of up to 10 ms so that calls the worker queues for the GUI
    // thread run meanwhile; a bare join would leave any work that waits on the GUI thread blocked.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The join returns promptly once done is set, and it must happen before the std::thread is
    // destroyed or std::terminate is called.
    worker.join();
}

} // namespace

class UploadWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any window exists, so every text extent measured later uses the program's
    // font.
    void initTestCase() { platform::apply_program_font(); }
    // Runs before each test function, so a board table installed by one test is gone in the next.
    void init() { app::reset_session_state(); }
    void windowCaptionSizeAndFrame();
    void controlsSitWhereTheTableSays_data();
    void controlsSitWhereTheTableSays();
    void textsColoursAndColumns();
    void everyTextFitsItsPlaceWithoutOverlap();
    void boardListFollowsTheBoardTable();
    void emptyBoardTableGivesAnEmptyList();
    void importsAreNumberedFromOneEachWithTheBoardSelectedThen();
    void importWithoutBoardsGivesRowValueMinusOne();
    void cancelledDialogChangesNothing();
    void thousandsOfFilesInOneImportAreAllListed();
    void feedbackLabelOpensTheJoinLinkOncePerPress();
    void batchPlanTakesEveryRowAsItStands();
    void observerShowsWhatTheBatchReportsFromItsThread();
    void observerLeavesAClosedWindowAndAnEndingProgramAlone();
    void startButtonRunsABatchAndReturnsToIdle();
};

void UploadWindowTest::windowCaptionSizeAndFrame()
{
    auto window = open_upload_window();
    QCOMPARE(window->windowTitle(), QStringLiteral("澜岫叶笺上传-测试版"));
    // The outer size includes the frame, which here adds 6 pixels of width (277 − 271) and 28 of
    // height (454 − 426).
    QCOMPARE(window->outer_size(), QSize(277, 454));
    QCOMPARE(window->size(), QSize(271, 426));
    QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!window->parentWidget());
    QVERIFY(!window->isModal());
}

// Each row gives a control's object name, its exact class, its geometry in the window's
// coordinates and whether it shows after open(); the pause box has a place but stays hidden.
void UploadWindowTest::controlsSitWhereTheTableSays_data()
{
    QTest::addColumn<QString>("form_name");
    QTest::addColumn<QString>("class_name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("visible");
    const QString label = "yejian::platform::Label";
    const QString button = "yejian::platform::PushButton";
    QTest::newRow("board prompt") << "标签1" << label << QRect(16, 12, 240, 24) << true;
    QTest::newRow("board list") << "组合框1" << "yejian::platform::DropDownList"
                                << QRect(14, 36, 240, 25) << true;
    QTest::newRow("import") << "按钮1" << button << QRect(13, 66, 240, 27) << true;
    QTest::newRow("start") << "按钮2" << button << QRect(13, 103, 240, 27) << true;
    QTest::newRow("file list") << "超级列表框1" << "yejian::platform::ReportList"
                               << QRect(14, 144, 242, 136) << true;
    QTest::newRow("pause box") << "编辑框1" << "yejian::platform::EditBox"
                               << QRect(168, 188, 48, 24) << false;
    QTest::newRow("feedback") << "标签2" << label << QRect(16, 285, 240, 40) << true;
    QTest::newRow("description hint") << "标签3" << label << QRect(5, 334, 259, 88) << true;
}

void UploadWindowTest::controlsSitWhereTheTableSays()
{
    QFETCH(QString, form_name);
    QFETCH(QString, class_name);
    QFETCH(QRect, place);
    QFETCH(bool, visible);
    auto window = open_upload_window();
    // findChild searches recursively, hence the direct-parent check next: only a direct child's
    // geometry is in the window's coordinates.
    auto* control = window->findChild<QWidget*>(form_name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), window.get());
    // className() returns the namespace-qualified name, which is why the expected strings carry
    // the yejian::platform:: prefix.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), class_name);
    QCOMPARE(control->geometry(), place);
    QCOMPARE(control->isVisible(), visible);
}

void UploadWindowTest::textsColoursAndColumns()
{
    auto window = open_upload_window();
    struct Expected {
        const char* form_name;
        std::string text;
        QColor colour;
        bool hand_cursor;
    };
    const Expected labels[] = {
        {"标签1", "第一步：选择要上传素材的画板：", QColor(0, 0, 0), false},
        {"标签2", gui::upload_feedback_text(), QColor(0, 0, 128), true},
        {"标签3",
         "上传图片描述默认为图片文件名！所以要改描述\r\n\r\n的，上传前直接修改图片文件名即可！\r\n\r\n"
         "本软件仅仅作学习交流，请勿以此做违法行为！\r\n\r\n否则后果自负！",
         QColor(255, 0, 0), true},
    };
    for (const Expected& expected : labels) {
        auto* label = window->findChild<Label*>(QString::fromUtf8(expected.form_name));
        QVERIFY(label);
        QCOMPARE(label->get_text(), expected.text);
        QCOMPARE(label->text_colour(), expected.colour);
        QCOMPARE(label->cursor().shape() == Qt::PointingHandCursor, expected.hand_cursor);
    }
    // Two paragraphs and an empty line between them; the first names the group and says a
    // click joins it.
    const QStringList paragraphs = window->feedback_label().lines();
    // Three lines means two paragraphs with one empty line between them, which the next check
    // confirms.
    QCOMPARE(paragraphs.size(), 3);
    QVERIFY(paragraphs[1].isEmpty());
    QVERIFY(paragraphs[0].contains(QString::fromLatin1(service::feedback_group_number)));
    QVERIFY(paragraphs[0].contains(QStringLiteral("点此加入")));

    QCOMPARE(window->import_button().get_caption(),
             std::string("第二步：选择导入需要上传的图片      "));
    QCOMPARE(window->start_button().get_caption(), std::string("第三步：点此开始上传（20秒完成一张）"));
    QVERIFY(window->import_button().isEnabled());
    QVERIFY(window->start_button().isEnabled());
    QCOMPARE(window->pause_box().get_text(), std::string("20"));
    QVERIFY(!window->board_list().isEditable());

    platform::ReportList& list = window->file_list();
    // The file-name column is expected at width 0 while the other three have fixed widths.
    const std::pair<const char*, int> columns[] = {{"序号", 50}, {"分类", 120}, {"文件名", 0}, {"状态", 50}};
    QCOMPARE(list.columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(list.horizontalHeaderItem(c)->text(), QString::fromUtf8(columns[c].first));
        QCOMPARE(list.columnWidth(c), columns[c].second);
    }
    QCOMPARE(list.row_count(), 0);
}

void UploadWindowTest::everyTextFitsItsPlaceWithoutOverlap()
{
    auto window = open_upload_window();
    const QRect client = window->rect();
    QList<QRect> drawn;
    for (Label* label : window->findChildren<Label*>()) {
        QVERIFY2(label->text_extent().width() <= label->width()
                     && label->text_extent().height() <= label->height(),
                 qPrintable(label->objectName()));
        // A label counts with its text extent placed at its top-left, not its whole box, so label
        // boxes may overlap as long as their drawn text does not.
        drawn.append({label->geometry().topLeft(), label->text_extent()});
    }
    for (QPushButton* button : {static_cast<QPushButton*>(&window->import_button()),
                                static_cast<QPushButton*>(&window->start_button())}) {
        // The comparison is strict, so a caption must be narrower than its button rather than
        // exactly as wide.
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                 qPrintable(button->text()));
        drawn.append(button->geometry());
    }
    drawn.append(window->board_list().geometry());
    drawn.append(window->file_list().geometry());
    // Each pair is checked once (j > i); the failure message gives indices in the order they were
    // appended: labels first, then import, start, board list and file list.
    for (int i = 0; i < drawn.size(); ++i) {
        QVERIFY(client.contains(drawn[i]));
        for (int j = i + 1; j < drawn.size(); ++j)
            QVERIFY2(!drawn[i].intersects(drawn[j]), qPrintable(QString("%1 %2").arg(i).arg(j)));
    }
}

void UploadWindowTest::boardListFollowsTheBoardTable()
{
    install_boards(three_boards);
    auto window = open_upload_window();
    platform::DropDownList& boards = window->board_list();
    QCOMPARE(boards.count(), 3);
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(boards.item_text(k), three_boards[std::size_t(k)].title);
        QCOMPARE(boards.item_value(k), three_boards[std::size_t(k)].board_id);
    }
    QCOMPARE(boards.selected_index(), 0);
    // The list was filled when the window was made; a later table does not change it.
    install_boards({{1, "later"}});
    QCOMPARE(boards.count(), 3);
}

void UploadWindowTest::emptyBoardTableGivesAnEmptyList()
{
    auto window = open_upload_window();
    QCOMPARE(window->board_list().count(), 0);
    // An empty list reports -1 as its selection, which becomes the row value in the import test
    // below.
    QCOMPARE(window->board_list().selected_index(), -1);
}

void UploadWindowTest::importsAreNumberedFromOneEachWithTheBoardSelectedThen()
{
    platform::ScriptedShell desktop;
    // The override routes file dialogs and similar calls to the scripted shell until it goes out
    // of scope; each answer is consumed by one dialog, in order.
    platform::ShellOverride in_place(desktop);
    install_boards(three_boards);
    auto window = open_upload_window();
    desktop.add_dialog_answer({"/p/a.jpg", "/p/b.png"});
    // The second answer repeats /p/a.jpg and includes a path with no extension: both are listed as
    // given, and numbering starts again at 1 for this import.
    desktop.add_dialog_answer({"/q/猫 1.jpg", "/p/a.jpg", "/q/c"});

    QTest::mouseClick(&window->import_button(), Qt::LeftButton);
    // The board is read at import time, so the first two rows keep the first board after this
    // change.
    window->board_list().select_item(1);
    QTest::mouseClick(&window->import_button(), Qt::LeftButton);

    const std::vector<Row> expected = {
        {"1", "风景", "/p/a.jpg", "－", big_board_id},
        {"2", "风景", "/p/b.png", "－", big_board_id},
        {"1", "插画参考", "/q/猫 1.jpg", "－", 27182818},
        {"2", "插画参考", "/p/a.jpg", "－", 27182818},
        {"3", "插画参考", "/q/c", "－", 27182818},
    };
    QCOMPARE(rows_of(*window), expected);

    const auto dialogs = desktop.dialogs();
    QCOMPARE(dialogs.size(), std::size_t{2});
    for (const auto& dialog : dialogs) {
        QCOMPARE(dialog.title, std::string("选择欲上传的文件："));
        QCOMPARE(dialog.initial_folder, platform::program_folder());
        QCOMPARE(dialog.owner, window.get());
    }
    // Guards against the folder comparison passing only because both sides are empty.
    QVERIFY(!platform::program_folder().empty());
}

void UploadWindowTest::importWithoutBoardsGivesRowValueMinusOne()
{
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    auto window = open_upload_window();
    desktop.add_dialog_answer({"/p/a.jpg"});
    window->import_files();
    // With no boards the title cell is empty and the row value is -1, the empty list's selection.
    QCOMPARE(rows_of(*window), (std::vector<Row>{{"1", "", "/p/a.jpg", "－", -1}}));
}

void UploadWindowTest::cancelledDialogChangesNothing()
{
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    install_boards(three_boards);
    auto window = open_upload_window();
    desktop.add_dialog_answer({"/p/a.jpg"});
    window->import_files();
    const std::vector<Row> before = rows_of(*window);
    // The scripted queue is empty, so this dialog is still recorded (the second of two) but
    // answers as cancelled.
    window->import_files(); // beyond the script: cancelled
    QCOMPARE(desktop.dialogs().size(), std::size_t{2});
    QCOMPARE(rows_of(*window), before);
    QCOMPARE(before.size(), std::size_t{1});
}

namespace {

// Its pin_id appears in the pin address the tooltips are checked against; start and finish are the
// same instant.
app::RowOutcome pinned_outcome()
{
    app::RowOutcome outcome;
    outcome.pinned = true;
    outcome.reason = app::Reason::pinned;
    outcome.file_id = 1000001;
    outcome.pin_id = "5000001";
    outcome.started = outcome.finished = app::WallClock::now();
    return outcome;
}

// Its sentence is what the status tooltip begins with and what rows_table puts in column 5.
app::RowOutcome refused_outcome()
{
    app::RowOutcome outcome;
    outcome.reason = app::Reason::upload_refused;
    outcome.sentence.chinese = "上传被服务器拒绝：文件不是支持的图片格式（HTTP 400）";
    outcome.started = outcome.finished = app::WallClock::now();
    return outcome;
}

} // namespace

void UploadWindowTest::thousandsOfFilesInOneImportAreAllListed()
{
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    install_boards(three_boards);
    auto window = open_upload_window();
    std::vector<std::string> paths;
    for (int i = 0; i < 5000; ++i)
        paths.push_back("/photos/" + std::to_string(i) + "-一张很长的图片文件名字.jpg");
    desktop.add_dialog_answer(paths);
    window->import_files();

    // The rows are the window's at once, whether or not the list shows them all yet: a batch
    // takes every one, and a row marked before it shows keeps its mark.
    QCOMPARE(window->row_count(), 5000);
    const app::BatchPlan plan = window->batch_plan();
    QCOMPARE(plan.rows.size(), std::size_t{5000});
    QCOMPARE(plan.rows[4999].path, paths[4999]);
    QCOMPARE(plan.rows[4999].position, 4999);
    // Marks row 4999 before the list may show it; the mark must still be there once that row is
    // added.
    window->show_row_finished(4999, pinned_outcome());

    platform::ReportList& list = window->file_list();
    // QTRY_COMPARE keeps processing events until the list reaches 5000 rows or the macro's timeout
    // passes.
    QTRY_COMPARE(list.row_count(), 5000);
    QCOMPARE(window->shown_row_count(), 5000);
    for (int r : {0, 2500, 4999}) {
        QCOMPARE(list.cell_text(r, 0), std::to_string(r + 1));
        QCOMPARE(list.cell_text(r, 2), paths[std::size_t(r)]);
        QCOMPARE(list.row_value(r), big_board_id);
    }
    QCOMPARE(list.cell_text(4998, 3), std::string("－"));
    QCOMPARE(list.cell_text(4999, 3), std::string("√"));
    QVERIFY(list.cell_tooltip(4999, 3).starts_with("pin 地址：http://yejian.example/pins/5000001/"));
    // The list draws again once it is filled.
    QVERIFY(list.updatesEnabled());
}

void UploadWindowTest::feedbackLabelOpensTheJoinLinkOncePerPress()
{
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    auto window = open_upload_window();
    Label& feedback = window->feedback_label();
    // Left press and release, then a right press, open the link once; a second left press with no
    // release opens it again, so opening follows each left press.
    QTest::mousePress(&feedback, Qt::LeftButton);
    QTest::mouseRelease(&feedback, Qt::LeftButton);
    QTest::mousePress(&feedback, Qt::RightButton);
    QCOMPARE(desktop.opened_addresses(), std::vector<std::string>{service::join_link});
    QTest::mousePress(&feedback, Qt::LeftButton);
    QCOMPARE(desktop.opened_addresses(),
             (std::vector<std::string>{service::join_link, service::join_link}));
}

void UploadWindowTest::batchPlanTakesEveryRowAsItStands()
{
    install_boards(three_boards);
    auto window = open_upload_window();
    window->append_files({"/p/a.jpg", "/p/b.jpg"});
    window->board_list().select_item(1);
    window->append_files({"/q/c.jpg"});
    const app::BatchPlan plan = window->batch_plan();
    // Matches the pause box's initial text of 20.
    QCOMPARE(plan.pause_seconds, 20);
    QCOMPARE(plan.rows.size(), std::size_t{3});
    const app::BatchRow& last = plan.rows[2];
    QCOMPARE(last.position, 2);
    QCOMPARE(last.path, std::string("/q/c.jpg"));
    QCOMPARE(last.board_id, std::int64_t{27182818});
    QCOMPARE(last.board_title, std::string("插画参考"));
    QCOMPARE(plan.rows[0].board_id, big_board_id);

    // The window's rows are its own: a cell changed behind its back changes neither a plan
    // nor what is copied, and a row's mark is what its batch made it.
    window->file_list().set_cell_text(2, gui::path_column, "/elsewhere.jpg");
    window->file_list().set_cell_text(1, gui::status_column, "√");
    window->show_row_finished(0, refused_outcome());
    QCOMPARE(window->batch_plan().rows[2].path, std::string("/q/c.jpg"));
    // Row k of the window is table[k + 1]: row 0, refused, gives "×" and its sentence in table[1];
    // row 1 keeps "－" despite the forced "√"; row 2 keeps its original path.
    const auto table = window->rows_table({0, 1, 2});
    QCOMPARE(table[1][3], std::string("×"));
    QCOMPARE(table[1][5], refused_outcome().sentence.chinese);
    QCOMPARE(table[2][3], std::string("－"));
    QCOMPARE(table[3][2], std::string("/q/c.jpg"));
    QCOMPARE(table[3][1], std::string("插画参考"));
}

void UploadWindowTest::observerShowsWhatTheBatchReportsFromItsThread()
{
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    install_boards(three_boards);
    auto window = open_upload_window();
    window->append_files({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
    // Nothing is scripted, so the dialog is cancelled and the three rows stay as they are.
    QTest::mouseClick(&window->import_button(), Qt::LeftButton); // nothing scripted: cancelled
    const app::BatchPlan plan = window->batch_plan();
    gui::WindowBatchObserver observer(*window, *window);
    platform::ReportList& list = window->file_list();

    // Every report comes from another thread, as from the batch's own.
    run_on_worker([&] {
        observer.row_started(0, plan.rows[0]);
        observer.row_finished(0, plan.rows[0], pinned_outcome());
        observer.row_started(1, plan.rows[1]);
        const auto now = app::WallClock::now();
        // The wait covers the upload step, ends 15 seconds from now and carries an error text; the
        // start button's tooltip is expected to match row 1's.
        observer.waiting_for_network(1, plan.rows[1],
                                     {app::RowStep::upload, now, now + std::chrono::seconds(15), "Couldn't connect to server"});
    });
    // Reports from the worker arrive as queued work on the GUI thread, hence the polling
    // comparisons.
    QTRY_COMPARE(list.cell_text(0, 3), std::string("√"));
    QTRY_VERIFY(list.cell_tooltip(1, 3).starts_with("正在等待网络恢复"));
    const std::string pinned_tip = list.cell_tooltip(0, 3);
    QVERIFY2(pinned_tip.starts_with("pin 地址：http://yejian.example/pins/5000001/\n完成时间：20"), pinned_tip.c_str());
    QVERIFY(list.cell_tooltip(1, 3).find("Couldn't connect to server") != std::string::npos);
    QCOMPARE(window->start_button().toolTip().toStdString(), list.cell_tooltip(1, 3));
    QCOMPARE(list.cell_text(1, 3), std::string("－")); // still waiting: no mark yet

    run_on_worker([&] {
        observer.row_finished(1, plan.rows[1], refused_outcome());
        observer.row_finished(2, plan.rows[2], pinned_outcome());
        observer.batch_ended(app::BatchEnd::finished);
    });
    // The single closing message shows that batch_ended has been handled, so the checks that
    // follow see the final state.
    QTRY_COMPARE(desktop.messages().size(), std::size_t{1});
    QCOMPARE(list.cell_text(1, 3), std::string("×"));
    const std::string refused_tip = list.cell_tooltip(1, 3);
    QVERIFY2(refused_tip.starts_with("上传被服务器拒绝：文件不是支持的图片格式（HTTP 400）\n（upload-refused，"), refused_tip.c_str());
    // At the end the waiting tooltip on the start button is cleared and both buttons are enabled
    // again.
    QVERIFY(window->start_button().toolTip().isEmpty());
    QVERIFY(window->import_button().isEnabled());
    QVERIFY(window->start_button().isEnabled());
    QCOMPARE(window->start_button().get_caption(), std::string(gui::idle_start_caption));
    const auto messages = desktop.messages();
    QCOMPARE(messages[0].text, std::string("全部处理完毕！"));
    QCOMPARE(messages[0].title, std::string("提示"));
    QVERIFY(messages[0].icon == platform::MessageIcon::information);
    // The marks and texts of the window's tables are as they were; only tooltips were added.
    QCOMPARE(list.cell_text(0, 0), std::string("1"));
    QCOMPARE(list.columnWidth(3), 50);
}

void UploadWindowTest::observerLeavesAClosedWindowAndAnEndingProgramAlone()
{
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    auto window = open_upload_window();
    window->append_files({"/p/a.jpg"});
    const app::BatchPlan plan = window->batch_plan();

    // A batch cut short by the program's end changes nothing in the window.
    window->start_button().set_caption(gui::running_start_caption);
    auto observer = std::make_shared<gui::WindowBatchObserver>(*window, *window);
    run_on_worker([&] { observer->batch_ended(app::BatchEnd::stopped); });
    // One round of event processing delivers anything the worker queued; afterwards no message may
    // have appeared.
    QCoreApplication::processEvents();
    QCOMPARE(desktop.messages().size(), std::size_t{0});
    QCOMPARE(window->start_button().get_caption(), std::string(gui::running_start_caption));

    // A window closed while its batch still reports: nothing is shown, nothing breaks.
    window.reset();
    run_on_worker([&] {
        observer->row_finished(0, plan.rows[0], pinned_outcome());
        observer->batch_ended(app::BatchEnd::finished);
        // The last reference is dropped on the worker thread, so the observer's destructor runs
        // there too.
        observer.reset(); // the batch may hold the observer longer than the window lived
    });
    QCoreApplication::processEvents();
    QCOMPARE(desktop.messages().size(), std::size_t{0});
}

void UploadWindowTest::startButtonRunsABatchAndReturnsToIdle()
{
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    auto window = open_upload_window();
    // With an empty list the click starts a batch that has nothing to send.
    QTest::mouseClick(&window->start_button(), Qt::LeftButton);
    // Running at once: both buttons off and the running caption, before the worker is heard from.
    QVERIFY(!window->import_button().isEnabled());
    QVERIFY(!window->start_button().isEnabled());
    QCOMPARE(window->start_button().get_caption(), std::string(gui::running_start_caption));
    // An empty list: no request, straight back to Idle and the closing box.
    QTRY_COMPARE(desktop.messages().size(), std::size_t{1});
    // Waits for the runner's threads to finish, so the idle state checked next is final and no
    // thread outlives the test.
    app::batch_runner().join_all();
    QVERIFY(window->import_button().isEnabled());
    QVERIFY(window->start_button().isEnabled());
    QCOMPARE(window->start_button().get_caption(), std::string(gui::idle_start_caption));
    QCOMPARE(desktop.messages()[0].text, std::string("全部处理完毕！"));
}

// QTEST_MAIN supplies main() and the application object; the .moc include supplies the Qt metadata
// for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(UploadWindowTest)
#include "upload_window_test.moc"
