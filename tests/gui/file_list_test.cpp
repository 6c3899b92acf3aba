// The file list beyond what its table fixes: the right-click menu (retry the failed rows, copy,
// export as CSV, open a pin's page), files and folders dropped on it, and how far a batch is.

#include "deep_folder.h"
#include "app/batch_runner.h"
#include "app/session_state.h"
#include "app/upload_batch.h"
#include "gui/start_captions.h"
#include "gui/upload_window.h"
#include "gui/window_batch_observer.h"
#include "platform/qt/gui_requests.h"
#include "platform/qt/program_font.h"
#include "platform/qt/scripted_shell.h"
#include "text/table_text.h"

#include <QClipboard>
#include <QMimeData>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace yejian;
namespace fs = std::filesystem;

namespace {

// Builds a finished row's outcome: a pinned one gets reason pinned, any other upload_refused; the
// pin id and Chinese sentence go in as given, the English one stays empty, and started is set
// about two seconds before finished so the row has a duration.
app::RowOutcome outcome(bool pinned, std::string pin_id = {}, std::string sentence = {})
{
    app::RowOutcome result;
    result.pinned = pinned;
    result.reason = pinned ? app::Reason::pinned : app::Reason::upload_refused;
    result.pin_id = std::move(pin_id);
    result.sentence.chinese = std::move(sentence);
    result.started = app::WallClock::now() - std::chrono::seconds(2);
    result.finished = app::WallClock::now();
    return result;
}

// Keeps the menu's order, so a whole menu can be compared with one vector literal.
std::vector<std::string> texts_of(const std::vector<gui::MenuEntry>& entries)
{
    std::vector<std::string> texts;
    for (const auto& entry : entries)
        texts.push_back(entry.text);
    return texts;
}

// Gives the first entry with exactly this text, or null; the pointer points into `entries`, so it
// is good only while that vector lives, which for a temporary menu is to the end of the full
// expression.
const gui::MenuEntry* entry_named(const std::vector<gui::MenuEntry>& entries, const std::string& text)
{
    for (const auto& entry : entries)
        if (entry.text == text)
            return &entry;
    return nullptr;
}

} // namespace

// Each test gets a cleared session with one board (2001, "美食 🍜"), a scripted desktop standing in
// for the real one, a freshly opened window and its own temporary folder, all torn down again in
// cleanup.
class FileListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { platform::apply_program_font(); }
    void init()
    {
        platform::reset_gui_shutdown();
        app::reset_session_state();
        // The board table is filled only after the session reset, which would otherwise empty it;
        // every row added later shows this board.
        app::session().replace_board_table(1);
        app::session().board_table[0] = {2001, "美食 🍜"};
        desktop_ = std::make_unique<platform::ScriptedShell>();
        // The override is in place before the window is made, so the boxes, save dialogs and
        // opened addresses the tests check are all recorded on desktop_.
        in_place_ = std::make_unique<platform::ShellOverride>(*desktop_);
        window_ = std::make_unique<gui::UploadWindow>();
        window_->open();
        // The batches here need no pause between their rows.
        window_->pause_box().set_text("0");
        // The process id in the name keeps runs in parallel from sharing one folder.
        dir_ = fs::temp_directory_path() / ("yejian_file_list_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void cleanup()
    {
        // The window goes first, then the override, which refers to desktop_ and so must go before
        // it.
        window_.reset();
        in_place_.reset();
        desktop_.reset();
        fs::remove_all(dir_);
    }

    void menuOffersWhatFitsTheRowsAndTheState();
    void retrySendsExactlyTheFailedRowsAgain();
    void copyAndExportGiveEveryRowWithItsPinAndReason();
    void droppedFilesAndFoldersAreAppendedLikeAnImport();
    void aDroppedFolderThatCannotBeReadIsToldInABox();
    void theStartButtonTellsHowFarTheBatchIs();

private:
    // Three rows: "√", "×" and "－".
    void three_finished_rows()
    {
        // The second name holds a comma, a space and quotes, and its failure sentence a line
        // break, so copy and export must quote and keep them; the third row is never finished and
        // stays "－".
        window_->append_files({"/p/ok.jpg", "/p/a,b \"c\".jpg", "/p/new.jpg"});
        window_->show_row_finished(0, outcome(true, "5000001"));
        window_->show_row_finished(1, outcome(false, {}, "上传被服务器拒绝：坏\n文件（HTTP 400）"));
    }

    std::unique_ptr<platform::ScriptedShell> desktop_;
    std::unique_ptr<platform::ShellOverride> in_place_;
    std::unique_ptr<gui::UploadWindow> window_;
    fs::path dir_;
};

void FileListTest::menuOffersWhatFitsTheRowsAndTheState()
{
    // Asked with -1, the menu has no row of its own: with no rows only copy and export; with one
    // failed row, a retry entry counting it.
    QVERIFY(texts_of(window_->file_list_menu(-1)) == (std::vector<std::string>{"复制", "导出为 CSV…"}));
    three_finished_rows();
    QVERIFY(texts_of(window_->file_list_menu(-1)) ==
            (std::vector<std::string>{"重新上传失败的文件（1 个）", "复制", "导出为 CSV…"}));
    // On the "√" row: its pin page, opened through the desktop.
    const auto on_pinned = window_->file_list_menu(0);
    const gui::MenuEntry* open = entry_named(on_pinned, "打开 pin 页面");
    QVERIFY(open);
    open->choose();
    // The pin page address is made from the row's pin id, 5000001.
    QVERIFY(desktop_->opened_addresses() == std::vector<std::string>{"http://yejian.example/pins/5000001/"});
    // The failed row has no pin, so no page entry.
    QVERIFY(!entry_named(window_->file_list_menu(1), "打开 pin 页面"));
    // Only what is selected counts, when something is.
    window_->file_list().selectRow(0);
    QVERIFY(texts_of(window_->file_list_menu(-1)) == (std::vector<std::string>{"复制", "导出为 CSV…"}));
    // With row 0 selected, the menu acts on that row only, and as it did not fail there is no
    // retry entry.
    QVERIFY(window_->menu_rows() == std::vector<int>{0});
}

void FileListTest::retrySendsExactlyTheFailedRowsAgain()
{
    three_finished_rows();
    // Rows 1 and 2 have now failed, so the retry entry counts 2.
    window_->show_row_finished(2, outcome(false, {}, "x"));
    const auto menu = window_->file_list_menu(-1);
    const gui::MenuEntry* retry = entry_named(menu, "重新上传失败的文件（2 个）");
    QVERIFY(retry);
    retry->choose();
    // A batch over exactly rows 1 and 2, with everything a batch does.
    QVERIFY(window_->batch_running());
    QVERIFY(!window_->import_button().isEnabled());
    QCOMPARE(window_->start_button().get_caption(), std::string(gui::running_start_caption));
    // The pinned row keeps "√" while the retried row is reset to "－" for the new batch.
    QCOMPARE(window_->file_list().cell_text(0, 3), std::string("√"));
    QCOMPARE(window_->file_list().cell_text(1, 3), std::string("－"));
    // While it runs, only copy and export are offered.
    QVERIFY(texts_of(window_->file_list_menu(0)) == (std::vector<std::string>{"复制", "导出为 CSV…"}));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->batch_running(), 60000);
    // The batch thread is joined before cleanup destroys the window it reports to.
    app::batch_runner().join_all();
    // The files are not there, so both fail again, and the "√" row was never touched.
    QCOMPARE(window_->file_list().cell_text(0, 3), std::string("√"));
    QCOMPARE(window_->file_list().cell_text(1, 3), std::string("×"));
    QCOMPARE(window_->file_list().cell_text(2, 3), std::string("×"));
    // The /p/ files do not exist, so each row fails reading its file before any upload.
    QVERIFY(window_->file_list().cell_tooltip(2, 3).starts_with("上传前无法读取文件"));
    // The only box is the retried batch's end box.
    QCOMPARE(desktop_->messages().size(), std::size_t{1});
}

void FileListTest::copyAndExportGiveEveryRowWithItsPinAndReason()
{
    three_finished_rows();
    // The header row, then each row with its board, path, state, pin address (only the pinned row
    // has one) and reason, line break included.
    const std::vector<std::vector<std::string>> expected = {
        {"序号", "分类", "文件名", "状态", "pin 地址", "原因"},
        {"1", "美食 🍜", "/p/ok.jpg", "√", "http://yejian.example/pins/5000001/", ""},
        {"2", "美食 🍜", "/p/a,b \"c\".jpg", "×", "", "上传被服务器拒绝：坏\n文件（HTTP 400）"},
        {"3", "美食 🍜", "/p/new.jpg", "－", "", ""},
    };
    entry_named(window_->file_list_menu(-1), "复制")->choose();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), text::tab_separated(expected));

    const fs::path file = dir_ / "记录.csv";
    desktop_->add_save_answer(file.string());
    entry_named(window_->file_list_menu(-1), "导出为 CSV…")->choose();
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file starts with the UTF-8 byte order mark, and read_csv of the whole file, mark
    // included, gives back the table.
    QVERIFY(written.starts_with("\xEF\xBB\xBF"));
    QVERIFY(text::read_csv(written) == expected);
    QCOMPARE(desktop_->save_dialogs().size(), std::size_t{1});

    // Cancelled: nothing written; a folder that cannot be written: said, not silently lost.
    entry_named(window_->file_list_menu(-1), "导出为 CSV…")->choose();
    desktop_->add_save_answer((dir_ / "no-such-folder" / "x.csv").string());
    entry_named(window_->file_list_menu(-1), "导出为 CSV…")->choose();
    // Exactly one box: the failed write, and none for the cancelled one.
    QCOMPARE(desktop_->messages().size(), std::size_t{1});
    QCOMPARE(desktop_->messages()[0].title, std::string("导出失败"));
}

void FileListTest::droppedFilesAndFoldersAreAppendedLikeAnImport()
{
    fs::create_directories(dir_ / "folder" / "sub");
    for (const char* name : {"single.jpg", "folder/b.jpg", "folder/sub/a.jpg"})
        std::ofstream(dir_ / name) << "x";
    QMimeData data;
    // One file and one folder; the folder's files, its subfolder's included, become rows.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir_ / "single.jpg").string())),
                  QUrl::fromLocalFile(QString::fromStdString((dir_ / "folder").string()))});
    QWidget* target = window_->file_list().viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);

    // The files are looked at off the GUI thread, the rows held meanwhile.
    QVERIFY(!window_->import_button().isEnabled());
    platform::ReportList& list = window_->file_list();
    QTRY_COMPARE(list.row_count(), 3);
    QVERIFY(window_->import_button().isEnabled());
    const std::string folder = (dir_ / "folder").string();
    const std::vector<std::string> paths = {(dir_ / "single.jpg").string(), folder + "/b.jpg", folder + "/sub/a.jpg"};
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(list.cell_text(row, 0), std::to_string(row + 1));
        QCOMPARE(list.cell_text(row, 1), std::string("美食 🍜"));
        QCOMPARE(list.cell_text(row, 2), paths[std::size_t(row)]);
        // Each row carries the board id 2001 as its value.
        QCOMPARE(list.row_value(row), std::int64_t{2001});
        QCOMPARE(list.cell_text(row, 3), std::string("－"));
    }

    // While a batch runs, drops are refused, like imports.
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &refused);
    QVERIFY(!refused.isAccepted());
    fs::remove_all(dir_ / "folder"); // the batch's rows then fail at once, with no network needed
    fs::remove(dir_ / "single.jpg");
    // The rows' files are gone, so this batch fails fast; meanwhile both an entered drag and a
    // direct drop are turned away, leaving three rows.
    window_->start_batch();
    QDragEnterEvent during(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &during);
    QVERIFY(!during.isAccepted());
    std::ofstream(dir_ / "late.jpg") << "x";
    window_->drop_files({(dir_ / "late.jpg").string()});
    QCOMPARE(list.row_count(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->batch_running(), 60000);
    app::batch_runner().join_all();
}

void FileListTest::aDroppedFolderThatCannotBeReadIsToldInABox()
{
    fs::create_directories(dir_ / "drop" / "locked");
    std::ofstream(dir_ / "drop" / "a.jpg") << "x";
    std::ofstream(dir_ / "drop" / "locked" / "b.jpg") << "x";
    std::string locked = (dir_ / "drop" / "locked").string();
    std::string error = "Permission denied";
    QCOMPARE(::chmod(locked.c_str(), 0), 0);
    // Permissions of 0 may not stop reading, as for root, so access() tells whether they do here.
    const bool by_permission = ::access(locked.c_str(), R_OK) != 0;
    if (!by_permission) {
        // Root, or permissions that do not hold here: a path too long to open binds everyone.
        ::chmod(locked.c_str(), 0700);
        fs::remove_all(locked);
        // The fallback is a folder whose path is too long to open, failing with "File name too
        // long" for any user.
        locked = yejian::testing::make_folder_past_path_max((dir_ / "drop").string());
        error = "File name too long";
    }
    window_->drop_files({(dir_ / "drop").string()});
    // The readable file is a row; the folder is named in a box, with why.
    QTRY_COMPARE(window_->file_list().row_count(), 1);
    // The folder is made readable or its deep levels removed after the rows appear, so that
    // cleanup's remove_all can delete it.
    if (by_permission)
        ::chmod(locked.c_str(), 0700);
    else
        yejian::testing::remove_deep_folders((dir_ / "drop").string());
    QCOMPARE(desktop_->messages().size(), std::size_t{1});
    const std::string told = desktop_->messages()[0].text;
    // The box names the unreadable folder and the system's reason.
    QVERIFY2(told.find("无法读取文件夹 " + locked) != std::string::npos, told.c_str());
    QVERIFY2(told.find(error) != std::string::npos, told.c_str());
}

void FileListTest::theStartButtonTellsHowFarTheBatchIs()
{
    using std::chrono::milliseconds;
    struct Case {
        std::size_t finished, total, pinned, failed;
        milliseconds rows_time;
        int pause;
        std::string text;
    };
    // In the third case 10 rows took 100 s, 10 s each; 2990 rows remain, each 10 s plus the 20 s
    // pause: 89700 s, 24 hours 55 minutes. In the second, 2 rows at 2 s plus 20 s pause give 44 s,
    // shown as 1 minute. With nothing finished, or everything, no estimate is shown.
    const Case cases[] = {
        {0, 3, 0, 0, milliseconds(0), 20, "已完成 0 / 3（√ 0，× 0）"},
        {1, 3, 1, 0, milliseconds(2000), 20, "已完成 1 / 3（√ 1，× 0），预计还需 0 小时 1 分"},
        {10, 3000, 9, 1, milliseconds(100000), 20, "已完成 10 / 3000（√ 9，× 1），预计还需 24 小时 55 分"},
        {3, 3, 2, 1, milliseconds(6000), 20, "已完成 3 / 3（√ 2，× 1）"},
    };
    for (const Case& c : cases)
        QCOMPARE(gui::batch_progress_text(c.finished, c.total, c.pinned, c.failed, c.rows_time, c.pause), c.text);

    // In the window: from the start of a batch to its end, then gone.
    window_->append_files({(dir_ / "1.jpg").string(), (dir_ / "2.jpg").string()});
    window_->start_batch();
    // The progress text is the start button's tooltip from the batch's start.
    QCOMPARE(window_->start_button().toolTip().toStdString(), std::string("已完成 0 / 2（√ 0，× 0）"));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->batch_running(), 60000);
    app::batch_runner().join_all();
    // Once the batch has ended, the tooltip is empty.
    QVERIFY(window_->start_button().toolTip().isEmpty());
}

QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
