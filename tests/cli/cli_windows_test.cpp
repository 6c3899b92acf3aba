// The terminal program against the windows' own code. The windows sign in and run their batch
// in-process (the Login window's button, then the Upload window's board, files, pause box and
// start button), against one fresh stand-in; the real yejian-cli runs the same files to the
// same board against another, equally fresh stand-in, so the service's ids come out the same.
// The two request logs must match byte for byte per request (method, target, header lines in
// order, body size and digest), with only the cookie values masked: they are random per
// session. Then `yejian-cli report` reads the journal the windows wrote, in all three formats.

#include "app/batch_runner.h"
#include "app/session_state.h"
#include "cli_process.h"
#include "gui/login_window.h"
#include "gui/sign_in.h"
#include "gui/upload_window.h"
#include "journal/journal.h"
#include "platform/components.h"
#include "platform/qt/gui_requests.h"
#include "platform/qt/program_font.h"
#include "platform/qt/scripted_shell.h"
#include "standin/json_text.h"
#include "standin/standin_server.h"
#include "standin_fixture.h"
#include "text/table_text.h"
#include "web/cookie_store.h"
#include "web/web_components.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include <filesystem>
#include <regex>
#include <sstream>

using namespace yejian;
using standin::Json;
namespace fs = std::filesystem;

namespace {

// The windows' batch makes four pins and has one upload refused (a file that is no image): what
// the report says of each row, written out here rather than taken from the code under test.
std::string pin_page(const journal::RowRecord& row) { return "http://yejian.example/pins/" + row.pin_id.value_or("") + "/"; }
std::string state_word(const journal::RowRecord& row) { return row.pin_id ? "done" : "failed"; }
constexpr const char* refused_in_english = "the service refused the upload";

constexpr std::int64_t food_board = 2002; // the demo account's "美食 🍜"

std::vector<Json> log_of(const fs::path& file)
{
    std::vector<Json> lines;
    std::istringstream in(standin::testing::read_file(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

// A request as it reached the service, cookie values masked: "sid=<>; uid=<>;".
Json wire_of(const Json& logged)
{
    static const std::regex cookie_value("=[^;]*");
    Json headers = Json::array();
    for (const Json& line : logged["headers"]) {
        std::string text = line;
        if (text.starts_with("Cookie: "))
            text = "Cookie: " + std::regex_replace(text.substr(8), cookie_value, "=<>");
        headers.push_back(text);
    }
    return {{"request", logged["scheme"].get<std::string>() + " " + logged["method"].get<std::string>() + " " +
                            logged["target"].get<std::string>()},
            {"headers", headers},
            {"body_size", logged["body_size"]},
            {"body_sha256", logged["body_sha256"]}};
}

std::unique_ptr<standin::StandinServer> start_standin(const fs::path& folder)
{
    standin::StandinOptions options;
    options.cert_file = (standin::testing::certificate_dir() / "server.pem").string();
    options.key_file = (standin::testing::certificate_dir() / "server-key.pem").string();
    options.data_dir = (folder / "data").string();
    options.log_file = (folder / "requests.jsonl").string();
    auto server = std::make_unique<standin::StandinServer>(options);
    server->start();
    return server;
}

std::string connect_to(const standin::StandinServer& server)
{
    return "yejian.example:443:127.0.0.1:" + std::to_string(server.https_port()) +
           ",yejian.example:80:127.0.0.1:" + std::to_string(server.http_port());
}

gui::UploadWindow* upload_window()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* upload = qobject_cast<gui::UploadWindow*>(window))
            return upload;
    return nullptr;
}

std::vector<Json> json_lines(const std::string& out)
{
    std::vector<Json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

} // namespace

class CliWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theTerminalProgramSendsTheWindowsBytes();
    void reportReadsTheJournalTheWindowsWrote();

private:
    cli::testing::Environment cli_environment(const fs::path& state) const;

    fs::path dir_;
    std::vector<std::string> files_;
    std::unique_ptr<platform::ScriptedShell> desktop_;
    std::unique_ptr<platform::ShellOverride> desktop_in_place_;
    std::optional<journal::BatchId> windows_batch_;
};

void CliWindowsTest::initTestCase()
{
    platform::apply_program_font();
    dir_ = standin::testing::make_temp_dir("cli-windows");
    // The windows keep their journal here (app::program_journal opens it on first use).
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString((dir_ / "windows-state").string()));
    qputenv("YEJIAN_CA_BUNDLE", QByteArray::fromStdString((standin::testing::certificate_dir() / "ca.pem").string()));
    // The samples (Chinese, a blank, an emoji, "原创" in their names) and a file that is no
    // image, which the service refuses.
    for (const char* name : {"西湖日落.jpg", "原创_山间小路.png", "猫咪 午睡.jpg", "星空🌌.png"})
        files_.push_back((fs::path(YEJIAN_SOURCE_DIR) / "standin" / "samples" / name).string());
    files_.push_back((dir_ / "notes.txt").string());
    standin::testing::write_file(files_.back(), "not an image");
    desktop_ = std::make_unique<platform::ScriptedShell>();
    desktop_in_place_ = std::make_unique<platform::ShellOverride>(*desktop_);
}

void CliWindowsTest::cleanupTestCase()
{
    platform::begin_gui_shutdown();
    gui::join_sign_in();
    app::batch_runner().join_all();
    qDeleteAll(QApplication::topLevelWidgets());
    desktop_in_place_.reset();
    desktop_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

cli::testing::Environment CliWindowsTest::cli_environment(const fs::path& state) const
{
    return {{"HOME", (dir_ / "home").string()},
            {"XDG_STATE_HOME", state.string()},
            {"PATH", "/usr/bin:/bin"},
            {"YEJIAN_CA_BUNDLE", (standin::testing::certificate_dir() / "ca.pem").string()}};
}

void CliWindowsTest::theTerminalProgramSendsTheWindowsBytes()
{
    // The windows: sign in with the Login window, pick the board, list the files, set the
    // hidden pause box to 0, press start, wait for the batch to end.
    const fs::path windows_side = dir_ / "windows";
    std::unique_ptr<standin::StandinServer> service = start_standin(windows_side);
    qputenv("YEJIAN_CONNECT_TO", QByteArray::fromStdString(connect_to(*service)));
    platform::reset_gui_shutdown();
    app::reset_session_state();
    web::register_web_components();
    {
        platform::ComponentScope components;
        platform::create_component_as<web::CookieStore>(web::cookie_store_prog_id)->clear();
    }
    auto* login = new gui::LoginWindow(gui::sign_in);
    login->open();
    login->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("demo@yejian.example"));
    login->findChild<QLineEdit*>(QStringLiteral("编辑框2"))->setText(QStringLiteral("demo-pass"));
    QTest::mouseClick(&login->login_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(upload_window() != nullptr, 40000);
    gui::join_sign_in();
    gui::UploadWindow& window = *upload_window();
    int board_item = -1;
    for (int k = 0; k < window.board_list().count(); ++k)
        if (window.board_list().item_value(k) == food_board)
            board_item = k;
    QVERIFY(board_item >= 0);
    window.board_list().select_item(board_item);
    window.pause_box().set_text("0");
    window.append_files(files_);
    window.start_batch();
    QVERIFY(window.batch_running());
    QTRY_VERIFY_WITH_TIMEOUT(!window.batch_running(), 60000);
    app::batch_runner().join_all();
    QCOMPARE(window.file_list().cell_text(4, gui::status_column), std::string("×"));
    service->stop();
    const std::vector<Json> windows_log = log_of(windows_side / "requests.jsonl");

    // The terminal program: the same files to the same board, against a fresh stand-in.
    const fs::path cli_side = dir_ / "cli";
    service = start_standin(cli_side);
    cli::testing::Environment environment = cli_environment(dir_ / "cli-state");
    environment["YEJIAN_CONNECT_TO"] = connect_to(*service);
    environment["YEJIAN_EMAIL"] = "demo@yejian.example";
    environment["YEJIAN_PASSWORD"] = "demo-pass";
    std::vector<std::string> arguments = {"upload", "--board", std::to_string(food_board), "--pause", "0"};
    arguments.insert(arguments.end(), files_.begin(), files_.end());
    const cli::testing::CliResult result = cli::testing::run_cli(arguments, environment);
    service->stop();
    QVERIFY2(result.exit_status == 1, result.err.c_str());
    const std::vector<Json> cli_log = log_of(cli_side / "requests.jsonl");

    // Sign-in, user page, three requests for each image and one refused upload.
    QCOMPARE(windows_log.size(), std::size_t{2 + 3 * 4 + 1});
    QCOMPARE(cli_log.size(), windows_log.size());
    for (std::size_t k = 0; k < windows_log.size(); ++k) {
        const Json windows = wire_of(windows_log[k]);
        const Json terminal = wire_of(cli_log[k]);
        QVERIFY2(windows == terminal, ("request " + std::to_string(k) + "\nwindows:  " + windows.dump() +
                                       "\nterminal: " + terminal.dump())
                                          .c_str());
    }
    // The masking hid only values: the same cookies went with every request.
    QVERIFY(wire_of(cli_log[1])["headers"].dump().find("sid=<>") != std::string::npos);
    const auto kept = journal::Journal::open((dir_ / "windows-state" / "yejian-uploader" / "journal.sqlite3").string())
                          .latest_batch("yejian-demo");
    QVERIFY(kept);
    windows_batch_ = kept->id;
}

void CliWindowsTest::reportReadsTheJournalTheWindowsWrote()
{
    QVERIFY2(windows_batch_, "the windows' batch ran first");
    const journal::Journal journal =
        journal::Journal::open((dir_ / "windows-state" / "yejian-uploader" / "journal.sqlite3").string());
    const std::vector<journal::RowRecord> rows = journal.rows_of(*windows_batch_);
    QCOMPARE(rows.size(), files_.size());
    const cli::testing::Environment environment = cli_environment(dir_ / "windows-state");

    const cli::testing::CliResult table = cli::testing::run_cli({"report"}, environment);
    QCOMPARE(table.exit_status, 0);
    QCOMPARE(table.err, std::string());
    QVERIFY2(table.out.starts_with("batch " + std::to_string(*windows_batch_) + " of yejian-demo, started "),
             table.out.c_str());
    QVERIFY2(table.out.find(", finished: 5 files, √ 4, × 1\n") != std::string::npos, table.out.c_str());
    for (const journal::RowRecord& row : rows) {
        // An English run says a failed row's reason in the reason's own English words.
        if (!row.pin_id)
            QCOMPARE(row.reason_code.value_or(""), std::string("upload-refused"));
        const std::string outcome = row.pin_id ? pin_page(row) : std::string(refused_in_english) + " (upload-refused)";
        QVERIFY2(table.out.find(row.path) != std::string::npos && table.out.find(outcome) != std::string::npos,
                 (row.path + "\n" + table.out).c_str());
    }

    const cli::testing::CliResult csv = cli::testing::run_cli({"report", "--format", "csv"}, environment);
    QCOMPARE(csv.exit_status, 0);
    QVERIFY(csv.out.starts_with("\xEF\xBB\xBF" "batch,index,position,path,board_id,board_title,state,mark,reason,"
                                "sentence,file_id,pin_id,pin_address,started,finished,settled\r\n"));
    const std::vector<text::TableRow> records = text::read_csv(csv.out);
    QCOMPARE(records.size(), rows.size() + 1);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const text::TableRow& record = records[k + 1];
        QCOMPARE(record.size(), std::size_t{16});
        QCOMPARE(record[3], rows[k].path);
        QCOMPARE(record[4], std::to_string(food_board));
        QCOMPARE(record[5], std::string("美食 🍜"));
        QCOMPARE(record[6], state_word(rows[k]));
        QCOMPARE(record[9], rows[k].pin_id ? "pinned: " + pin_page(rows[k]) : std::string(refused_in_english));
        QCOMPARE(record[11], rows[k].pin_id.value_or(""));
    }

    const cli::testing::CliResult json = cli::testing::run_cli({"report", "--format", "json"}, environment);
    QCOMPARE(json.exit_status, 0);
    const std::vector<Json> objects = json_lines(json.out);
    QCOMPARE(objects.size(), rows.size() + 1);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        QCOMPARE(objects[k]["type"], Json("row"));
        QCOMPARE(objects[k]["path"].get<std::string>(), rows[k].path);
        QCOMPARE(objects[k]["state"].get<std::string>(), state_word(rows[k]));
        QCOMPARE(objects[k]["file_id"].is_null(), !rows[k].file_id);
        QCOMPARE(objects[k]["pin_id"].is_null(), !rows[k].pin_id);
    }
    const Json& batch = objects.back();
    QCOMPARE(batch["type"], Json("batch"));
    QCOMPARE(batch["batch"].get<journal::BatchId>(), *windows_batch_);
    QCOMPARE(batch["account"], Json("yejian-demo"));
    QCOMPARE(batch["status"], Json("finished"));
    QCOMPARE(batch["total"], Json(5));
    QCOMPARE(batch["done"], Json(4));
    QCOMPARE(batch["failed"], Json(1));
}

QTEST_MAIN(CliWindowsTest)
#include "cli_windows_test.moc"
