// The sign-in against the real stand-in of the service: HTTPS with the throwaway certificate,
// the user page over HTTP, both on free loopback ports that YEJIAN_CONNECT_TO routes
// yejian.example to. What went on the wire is read back from the stand-in's request log.
// Servers that must not be trusted with the password are a stand-in whose certificate names
// another host and a small test site that sends the sign-in on to plain http.

#include "app/sign_in_exchanges.h"
#include "gui/login_window.h"
#include "app/session_state.h"
#include "gui/sign_in.h"
#include "app/sign_in_requests.h"
#include "gui/start_up.h"
#include "gui/upload_window.h"
#include "platform/components.h"
#include "platform/qt/gui_requests.h"
#include "platform/qt/program_font.h"
#include "platform/qt/scripted_shell.h"
#include "platform/qt/top_level_window.h"
#include "standin/digest.h"
#include "standin/json_text.h"
#include "standin/standin_server.h"
#include "standin_fixture.h"
#include "support/loopback_sites.h"
#include "text/table_text.h"
#include "web/cookie_store.h"
#include "web/web_access.h"
#include "web/web_components.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace yejian;
using standin::Json;
namespace fs = std::filesystem;

namespace {

// An account with no boards, and one whose e-mail and password need encoding.
constexpr const char* empty_email = "empty@yejian.example";
constexpr const char* empty_password = "nothing-here";
constexpr const char* symbols_email = "li.ming-1@yejian.example";
// This password holds @, &, +, a blank and Chinese characters, so the sign-in form must escape it.
constexpr const char* symbols_password = "p@ss&w+rd 密码";

// A 64-bit id, so ids above 2^31 can be held whole.
struct DemoBoard {
    std::int64_t id;
    const char* title;
};
// The demo account's boards, in the order the service lists them.
const DemoBoard demo_boards[] = {
    {2001, "风景摄影"}, {2002, "美食 🍜"}, {3000000001, "旅行日记"}, {2004, "插画与手绘"}, {2005, "猫 & 狗"}};

// The headers are logged as an array of "Name: value" strings in the order they were sent.
std::vector<std::string> header_lines(const Json& logged)
{
    std::vector<std::string> lines;
    for (const Json& line : logged["headers"])
        lines.push_back(line.get<std::string>());
    return lines;
}

// "scheme METHOD target" of a logged request.
std::string request_line(const Json& logged)
{
    // Gives, for example, "https POST /auth/".
    return logged["scheme"].get<std::string>() + " " + logged["method"].get<std::string>() + " "
        + logged["target"].get<std::string>();
}

// Points yejian.example at servers on the given loopback ports.
void route_service_to(int https_port, int http_port)
{
    // Two host:port:ip:port entries separated by a comma, one for https and one for http.
    const std::string connect_to = "yejian.example:443:127.0.0.1:" + std::to_string(https_port)
        + ",yejian.example:80:127.0.0.1:" + std::to_string(http_port);
    qputenv("YEJIAN_CONNECT_TO", QByteArray::fromStdString(connect_to));
}

// Returns null if the window has no line edit with that name.
QLineEdit* box(gui::LoginWindow& window, const char* form_name)
{
    return window.findChild<QLineEdit*>(QString::fromUtf8(form_name));
}

QPointer<gui::LoginWindow> open_login_window(const QString& email, const QString& password)
{
    // Held by a QPointer because a successful sign-in destroys the Login window, and the tests
    // then check that the pointer is null.
    QPointer<gui::LoginWindow> window = new gui::LoginWindow(gui::sign_in);
    window->open();
    box(*window, "编辑框1")->setText(email);
    box(*window, "编辑框2")->setText(password);
    return window;
}

// Returns the first top-level Upload window, or null when none is open.
gui::UploadWindow* upload_window()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* upload = qobject_cast<gui::UploadWindow*>(window))
            return upload;
    }
    return nullptr;
}

// Reads each list item back as an (id, title) pair in list order.
std::vector<app::BoardRecord> listed_boards(gui::UploadWindow& window)
{
    std::vector<app::BoardRecord> boards;
    for (int k = 0; k < window.board_list().count(); ++k)
        boards.push_back({window.board_list().item_value(k), window.board_list().item_text(k)});
    return boards;
}

bool same_boards(const std::vector<app::BoardRecord>& a, const std::vector<app::BoardRecord>& b)
{
    // The four-iterator form of std::equal also requires both lists to be the same length.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.board_id == y.board_id && x.title == y.title;
    });
}

} // namespace

class SignInTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void signInOpensTheUploadWindowWithTheBoards();
    void requestsGoOutAsTheServiceExpects();
    void exchangesWipeThePasswordTheyAreGiven();
    void exchangesTellARefusedAccountFromAServiceOutOfReachOrAnsweringWrongly();
    void formBodyIsEncodedAsUtf8WithReservedCharactersEscaped_data();
    void formBodyIsEncodedAsUtf8WithReservedCharactersEscaped();
    void wrongPasswordShowsTheFailureBoxOnceThenANewAttemptSendsTheNewBody();
    void unsafeServerFailsTheSignInAndNeverGetsThePassword_data();
    void unsafeServerFailsTheSignInAndNeverGetsThePassword();
    void boardDiscoveryThatFindsNothingStillOpensTheUploadWindow_data();
    void boardDiscoveryThatFindsNothingStillOpensTheUploadWindow();
    void hostileBoardTitlesAreTextInTheListAndInCopiedAndExportedRows();
    void wholeProgramSignsInAndEndsWithTheUploadWindow();
    void closingTheLoginWindowMidSignInEndsTheProgram();

private:
    // The log lines written since the test began, for one path.
    std::vector<Json> logged(const std::string& path) const;
    void set_faults(const Json& rules) const;
    // Clicks the login button and waits until the attempt is over: the Upload window is open,
    // or the failure box has been shown and the login button is back.
    void attempt_sign_in(gui::LoginWindow& window);

    fs::path dir_;
    fs::path log_file_;
    fs::path faults_file_;
    std::unique_ptr<standin::StandinServer> server_;
    // The number of log lines present when the test began, so logged() sees only the requests of
    // the current test.
    std::size_t log_lines_at_start_ = 0;
    // Replaced in each init and dropped in cleanup, so every test starts with no recorded
    // messages.
    std::unique_ptr<platform::ScriptedShell> desktop_;
    std::unique_ptr<platform::ShellOverride> desktop_in_place_;
};

void SignInTest::initTestCase()
{
    platform::apply_program_font();
    dir_ = standin::testing::make_temp_dir("sign-in");
    log_file_ = dir_ / "requests.jsonl";
    faults_file_ = dir_ / "faults.json";
    set_faults(Json::array());
    const Json accounts = {{"accounts",
                            {{{"email", empty_email},
                              {"password_sha256", standin::sha256_hex(empty_password)},
                              {"urlname", "no-boards"},
                              {"boards", Json::array()}},
                             {{"email", symbols_email},
                              {"password_sha256", standin::sha256_hex(symbols_password)},
                              {"urlname", "li-ming"},
                              {"boards", {{{"board_id", 4294967297}, {"title", "第一"}}}}}}}};
    standin::testing::write_file(dir_ / "accounts.json", standin::json_text(accounts));

    standin::StandinOptions options;
    options.cert_file = (standin::testing::certificate_dir() / "server.pem").string();
    options.key_file = (standin::testing::certificate_dir() / "server-key.pem").string();
    options.data_dir = (dir_ / "data").string();
    options.accounts_file = (dir_ / "accounts.json").string();
    options.faults_file = faults_file_.string();
    options.log_file = log_file_.string();
    server_ = std::make_unique<standin::StandinServer>(options);
    server_->start();

    qputenv("YEJIAN_CA_BUNDLE",
            QByteArray::fromStdString((standin::testing::certificate_dir() / "ca.pem").string()));
}

void SignInTest::init()
{
    platform::reset_gui_shutdown();
    app::reset_session_state();
    set_faults(Json::array());
    route_service_to(server_->https_port(), server_->http_port());
    // Every test starts without the cookies of earlier sign-ins.
    web::register_web_components();
    // The cookie store is obtained through the component scope by its prog id and emptied, so no
    // session from an earlier test is sent.
    platform::ComponentScope components;
    platform::create_component_as<web::CookieStore>(web::cookie_store_prog_id)->clear();
    // Counts the lines already in the log; logged() skips that many.
    std::istringstream log(standin::testing::read_file(log_file_));
    log_lines_at_start_ = 0;
    for (std::string line; std::getline(log, line);)
        ++log_lines_at_start_;
    desktop_ = std::make_unique<platform::ScriptedShell>();
    desktop_in_place_ = std::make_unique<platform::ShellOverride>(*desktop_);
}

void SignInTest::cleanup()
{
    // The attempt is joined before the windows are deleted, so no running sign-in outlives its
    // Login window.
    gui::join_sign_in();
    // Every top-level window is deleted, including an Upload window a test left open.
    qDeleteAll(QApplication::topLevelWidgets());
    desktop_in_place_.reset();
    desktop_.reset();
}

void SignInTest::cleanupTestCase()
{
    server_->stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

// Reads the whole log again on each call and parses only the lines written after init.
std::vector<Json> SignInTest::logged(const std::string& path) const
{
    std::istringstream log(standin::testing::read_file(log_file_));
    std::vector<Json> lines;
    std::size_t number = 0;
    for (std::string line; std::getline(log, line);) {
        if (number++ < log_lines_at_start_)
            continue;
        Json parsed = Json::parse(line);
        const std::string target = parsed["target"];
        // The target is cut at '?' and compared whole, so "/yejian-demo/" matches
        // "/yejian-demo/?j2vonb3l&limit=500&wfl=1" but not a longer path.
        if (target.substr(0, target.find('?')) == path)
            lines.push_back(std::move(parsed));
    }
    return lines;
}

void SignInTest::set_faults(const Json& rules) const
{
    // Written aside and renamed, so the stand-in never reads half a file.
    const fs::path aside = faults_file_.string() + ".new";
    standin::testing::write_file(aside, standin::json_text(Json{{"faults", rules}}));
    // rename replaces faults.json in one step.
    fs::rename(aside, faults_file_);
}

void SignInTest::attempt_sign_in(gui::LoginWindow& window)
{
    // Messages shown by an earlier attempt in the same test are not counted as this attempt's end.
    const std::size_t messages_before = desktop_->messages().size();
    QTest::mouseClick(&window.login_button(), Qt::LeftButton);
    // The exchanges run elsewhere: the window is still there, its button off until they end.
    QVERIFY(!window.login_button().isEnabled());
    // The attempt ends in one of two ways: the Upload window appears or a new message box is
    // recorded. The wait lasts up to 40 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(upload_window() || desktop_->messages().size() > messages_before,
                             40000);
    // After a failure the button must also come back before the next attempt can be clicked.
    if (!upload_window())
        QTRY_VERIFY(window.login_button().isEnabled());
    gui::join_sign_in();
    // The Login window goes once the handler that destroys it has returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SignInTest::signInOpensTheUploadWindowWithTheBoards()
{
    QPointer<gui::LoginWindow> login = open_login_window("demo@yejian.example", "demo-pass");
    attempt_sign_in(*login);

    // The successful sign-in destroyed the Login window.
    QVERIFY(!login);
    gui::UploadWindow* upload = upload_window();
    QVERIFY(upload);
    QVERIFY(upload->isVisible());
    // The Upload window is the program's only window.
    QCOMPARE(platform::ProgramWindows::instance().count(), 1);
    QVERIFY(desktop_->messages().empty());

    std::vector<app::BoardRecord> expected;
    for (const DemoBoard& board : demo_boards)
        expected.push_back({board.id, board.title});
    // Both the session's board table and the list shown in the window hold the demo boards in the
    // service's order.
    QVERIFY(same_boards(app::session().board_table, expected));
    QVERIFY(same_boards(listed_boards(*upload), expected));
    // The id above 2^31 reaches its item whole.
    QCOMPARE(upload->board_list().item_value(2), std::int64_t{3000000001});
    // The first board is selected.
    QCOMPARE(upload->board_list().selected_index(), 0);
    QCOMPARE(app::session().user_url_name, std::string("yejian-demo"));
    QVERIFY(app::session().session_cookie_text.find("sid=") != std::string::npos);
}

void SignInTest::requestsGoOutAsTheServiceExpects()
{
    QPointer<gui::LoginWindow> login = open_login_window("demo@yejian.example", "demo-pass");
    attempt_sign_in(*login);
    QVERIFY(upload_window());

    const std::vector<Json> sign_ins = logged("/auth/");
    QCOMPARE(sign_ins.size(), std::size_t{1});
    const Json& sign_in = sign_ins[0];
    QCOMPARE(request_line(sign_in), std::string("https POST /auth/"));
    // 6 for "email=", 21 for the escaped address, 10 for "&password=", 9 for "demo-pass" and 11
    // for "&_ref=frame" give 57 bytes.
    const std::string body = "email=demo%40yejian.example&password=demo-pass&_ref=frame";
    // The log holds the body's size and SHA-256 rather than the body itself.
    QCOMPARE(sign_in["body_size"].get<std::size_t>(), body.size());
    QCOMPARE(sign_in["body_sha256"].get<std::string>(), standin::sha256_hex(body));
    // The host, the seven lines of the sign-in's block in order, and the length: no cookie of
    // ours yet.
    std::vector<std::string> expected_lines = {
        "Host: yejian.example",
        "X-Request: JSON",
        "X-Requested-With: XMLHttpRequest",
        "Accept: application/json",
        "Content-Type: application/x-www-form-urlencoded; charset=utf-8",
        "Referer: http://yejian.example/",
        "Origin: http://yejian.example",
        "Accept-Encoding: gzip, deflate",
        "Content-Length: 57",
    };
    QCOMPARE(body.size(), std::size_t{57});
    // The header lines must match in both content and order.
    QCOMPARE(header_lines(sign_in), expected_lines);

    const std::vector<Json> pages = logged("/yejian-demo/");
    QCOMPARE(pages.size(), std::size_t{1});
    const Json& page = pages[0];
    // The page is fetched over plain http, and its query string is part of the logged target.
    QCOMPARE(request_line(page), std::string("http GET /yejian-demo/?j2vonb3l&limit=500&wfl=1"));
    QCOMPARE(page["body_size"].get<std::size_t>(), std::size_t{0});
    // The session's cookies from the store, and the default block with the page as its referrer.
    expected_lines = {
        "Host: yejian.example",
        "Cookie: " + app::session().session_cookie_text,
        "Referer: http://yejian.example/yejian-demo/?j2vonb3l&limit=500&wfl=1",
        "Accept: */*",
        "Accept-Language: zh-cn",
        "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)",
        "Content-Type: application/x-www-form-urlencoded",
    };
    QCOMPARE(header_lines(page), expected_lines);
    // The log's account field names the demo account.
    QCOMPARE(page["account"].get<std::string>(), std::string("demo@yejian.example"));
}

void SignInTest::exchangesWipeThePasswordTheyAreGiven()
{
    std::string password = "demo-pass";
    QVERIFY(app::sign_in_exchanges("demo@yejian.example", password).signed_in());
    // The password string is emptied once the exchanges return.
    QVERIFY(password.empty());
    QCOMPARE(app::session().board_table.size(), std::size(demo_boards));
}

// Three outcomes are told apart: a 403 refusal, a service that cannot be reached, and a service
// that answers with an error or a body that is not JSON.
void SignInTest::exchangesTellARefusedAccountFromAServiceOutOfReachOrAnsweringWrongly()
{
    std::string wrong = "wrong pass";
    const app::SignInResult refused = app::sign_in_exchanges("demo@yejian.example", wrong);
    QVERIFY(refused.status == app::SignInStatus::refused);
    QVERIFY2(refused.detail.find("(HTTP 403)") != std::string::npos, refused.detail.c_str());
    QVERIFY(wrong.empty());

    route_service_to(1, 1); // nothing listens there
    std::string password = "demo-pass";
    const app::SignInResult unreachable = app::sign_in_exchanges("demo@yejian.example", password);
    QVERIFY(unreachable.status == app::SignInStatus::unreachable);
    // The detail must say why the connection failed, and it must never contain the password.
    QVERIFY2(!unreachable.detail.empty(), "libcurl's words say why");
    QVERIFY(unreachable.detail.find("demo-pass") == std::string::npos);

    // A service in trouble says nothing of the account: not a refusal, but its own fault.
    route_service_to(server_->https_port(), server_->http_port());
    // Each set_faults call replaces the previous rules, so every loop turn meets exactly one fault
    // on /auth/.
    for (const char* fault : {"error_500", "not_json"}) {
        set_faults(Json::array({{{"fault", fault}, {"path", "/auth/"}}}));
        std::string again = "demo-pass";
        const app::SignInResult wrong = app::sign_in_exchanges("demo@yejian.example", again);
        // A failing service is its own outcome, not a refused account, and its detail names the
        // HTTP status.
        QVERIFY2(wrong.status == app::SignInStatus::answered_wrongly, fault);
        QVERIFY2(wrong.detail.find("(HTTP ") != std::string::npos, wrong.detail.c_str());
    }
}

// Each row gives what is typed, the exact form body expected, and the user url name the session
// should end with.
void SignInTest::formBodyIsEncodedAsUtf8WithReservedCharactersEscaped_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("url_name");
    // Only @ needs escaping here; the letters, digits, '.' and '-' are sent as they are.
    QTest::newRow("letters and digits unchanged, @ escaped")
        << "demo@yejian.example" << "demo-pass"
        << "email=demo%40yejian.example&password=demo-pass&_ref=frame" << "yejian-demo";
    // A blank becomes %20, not +. Each Chinese character is sent as the percent-escapes of its
    // UTF-8 bytes.
    QTest::newRow("& + blank and Chinese in the password")
        << QString::fromUtf8(symbols_email) << QString::fromUtf8(symbols_password)
        << "email=li.ming-1%40yejian.example&password=p%40ss%26w%2Brd%20%E5%AF%86%E7%A0%81&_ref=frame"
        << "li-ming";
    // Empty boxes are still sent. The service refuses them, so no url name is set, no Upload
    // window opens and one failure box is shown.
    QTest::newRow("both boxes empty") << "" << "" << "email=&password=&_ref=frame" << "";
}

void SignInTest::formBodyIsEncodedAsUtf8WithReservedCharactersEscaped()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, body);
    QFETCH(QString, url_name);
    QPointer<gui::LoginWindow> login = open_login_window(email, password);
    attempt_sign_in(*login);

    const std::vector<Json> sign_ins = logged("/auth/");
    QCOMPARE(sign_ins.size(), std::size_t{1});
    QCOMPARE(sign_ins[0]["body_sha256"].get<std::string>(), standin::sha256_hex(body.toStdString()));
    // body.size() counts QString characters, which equals the byte count here because every
    // expected body is ASCII.
    QCOMPARE(sign_ins[0]["body_size"].get<int>(), body.size());
    // The service read back exactly what was typed.
    QCOMPARE(sign_ins[0]["form"][0][1].get<std::string>(), email.toStdString());
    QCOMPARE(app::session().user_url_name, url_name.toStdString());
    // The Upload window opens exactly when a url name was set.
    QCOMPARE(upload_window() != nullptr, !url_name.isEmpty());
    QCOMPARE(desktop_->messages().size(), std::size_t{url_name.isEmpty() ? 1u : 0u});
}

// A refused attempt leaves the window, the session and the boxes as they were. A second attempt on
// the same window with the right password succeeds and sends its own body.
void SignInTest::wrongPasswordShowsTheFailureBoxOnceThenANewAttemptSendsTheNewBody()
{
    QPointer<gui::LoginWindow> login = open_login_window("demo@yejian.example", "wrong pass");
    attempt_sign_in(*login);

    const auto messages = desktop_->messages();
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].title, std::string("失败"));
    QCOMPARE(messages[0].text, std::string("登录失败, 请重试!"));
    QVERIFY(messages[0].icon == platform::MessageIcon::stop);
    QVERIFY(login);
    QVERIFY(login->isVisible());
    QVERIFY(!upload_window());
    QCOMPARE(login->email_text(), std::string("demo@yejian.example"));
    QCOMPARE(login->password_text(), std::string("wrong pass"));
    QCOMPARE(app::session().user_url_name, std::string());
    QVERIFY(app::session().board_table.empty());
    // The session cookie text holds exactly what the refusal set: no session.
    QVERIFY(!app::session().session_cookie_text.empty());
    // After the refusal the session cookie text is not empty, but it holds no sid.
    QVERIFY(app::session().session_cookie_text.find("sid=") == std::string::npos);
    // No user page is fetched after a refusal.
    QVERIFY(logged("/yejian-demo/").empty());

    // Only the password box is changed; the e-mail typed before is kept.
    box(*login, "编辑框2")->setText("demo-pass");
    attempt_sign_in(*login);
    // The successful attempt adds no message box.
    QCOMPARE(desktop_->messages().size(), std::size_t{1});
    QVERIFY(upload_window());
    QVERIFY(!login);
    const std::vector<Json> sign_ins = logged("/auth/");
    // Exactly two sign-in requests were logged, one per attempt, in the order they were made.
    QCOMPARE(sign_ins.size(), std::size_t{2});
    QCOMPARE(sign_ins[0]["body_sha256"].get<std::string>(),
             standin::sha256_hex("email=demo%40yejian.example&password=wrong%20pass&_ref=frame"));
    QCOMPARE(sign_ins[1]["body_sha256"].get<std::string>(),
             standin::sha256_hex("email=demo%40yejian.example&password=demo-pass&_ref=frame"));
    QCOMPARE(app::session().user_url_name, std::string("yejian-demo"));
    QVERIFY(app::session().session_cookie_text.find("sid=") != std::string::npos);
}

void SignInTest::unsafeServerFailsTheSignInAndNeverGetsThePassword_data()
{
    // 0: the server's certificate comes from the trusted CA but names another host. Otherwise
    // the sign-in over https is answered with a redirect of this status, which keeps the method
    // and the body, to plain http.
    QTest::addColumn<int>("redirect_status");
    // 0 means the case uses a certificate for another host instead of a redirect.
    QTest::newRow("certificate for another host") << 0;
    QTest::newRow("307 from https to http") << 307;
    QTest::newRow("308 from https to http") << 308;
}

// In every case the sign-in must fail with the usual failure box, and the password must never
// reach the untrusted server.
void SignInTest::unsafeServerFailsTheSignInAndNeverGetsThePassword()
{
    QFETCH(int, redirect_status);
    // The password as typed and as it travels in the form.
    const std::string password = "s3cret&pass";
    // & is escaped as %26 in the form, so the password is searched for both as typed and as
    // encoded.
    const std::string encoded_password = "s3cret%26pass";
    const auto holds_password = [&](std::string_view bytes) {
        return bytes.find(password) != std::string_view::npos
            || bytes.find(encoded_password) != std::string_view::npos;
    };

    const fs::path certificates = standin::testing::certificate_dir();
    const fs::path other_log = dir_ / "other-host-requests.jsonl";
    std::unique_ptr<standin::StandinServer> other_host;
    std::unique_ptr<web::testing_support::TestSite> https_site;
    std::unique_ptr<web::testing_support::TestSite> http_site;
    if (redirect_status == 0) {
        standin::StandinOptions options;
        options.cert_file = (certificates / "other-server.pem").string();
        options.key_file = (certificates / "other-server-key.pem").string();
        options.data_dir = (dir_ / "other-host-data").string();
        options.log_file = other_log.string();
        other_host = std::make_unique<standin::StandinServer>(options);
        other_host->start();
        route_service_to(other_host->https_port(), other_host->http_port());
    } else {
        https_site = std::make_unique<web::testing_support::TestSite>(
            (certificates / "server.pem").string(), (certificates / "server-key.pem").string());
        http_site = std::make_unique<web::testing_support::TestSite>();
        // The https test site answers /auth/ with the given status and points it at plain http on
        // yejian.example, which is routed to the http test site.
        https_site->redirect("/auth/", "http://yejian.example/auth/", redirect_status);
        route_service_to(https_site->port(), http_site->port());
    }

    QPointer<gui::LoginWindow> login =
        open_login_window("demo@yejian.example", QString::fromStdString(password));
    // Both cases must end the same way for the user.
    attempt_sign_in(*login);

    const auto messages = desktop_->messages();
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].title, std::string("失败"));
    QCOMPARE(messages[0].text, std::string("登录失败, 请重试!"));
    QVERIFY(login);
    QVERIFY(login->isVisible());
    QVERIFY(!upload_window());
    QVERIFY(app::session().user_url_name.empty());

    if (other_host) {
        other_host->stop();
        // The handshake failed before any request was written.
        const std::string log = standin::testing::read_file(other_log);
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            QVERIFY2(Json::parse(line)["target"] != "/auth/", line.c_str());
        // The password appears nowhere in that log, in either form.
        QVERIFY(!holds_password(log));
    } else {
        // The sign-in went out over https and met the redirect...
        const auto over_https = https_site->take_requests();
        QCOMPARE(over_https.size(), std::size_t{1});
        QCOMPARE(over_https[0].method, std::string("POST"));
        QCOMPARE(over_https[0].path, std::string("/auth/"));
        QVERIFY(holds_password(over_https[0].body));
        // ...which was not followed: nothing at all arrived over plain http.
        QVERIFY(http_site->take_requests().empty());
    }
}

// Four ways of finding no boards: an account that has none, and three faults on the user page.
void SignInTest::boardDiscoveryThatFindsNothingStillOpensTheUploadWindow_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("page_fault");
    QTest::newRow("a user with no boards") << empty_email << empty_password << "";
    QTest::newRow("a page without the user") << "demo@yejian.example" << "demo-pass" << "not_json";
    QTest::newRow("an error page") << "demo@yejian.example" << "demo-pass" << "error_500";
    QTest::newRow("no page at all") << "demo@yejian.example" << "demo-pass" << "drop";
}

// The sign-in itself succeeds in every row, so the url name is set. The Upload window still opens,
// with an empty list, no selection and no message box.
void SignInTest::boardDiscoveryThatFindsNothingStillOpensTheUploadWindow()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, page_fault);
    if (!page_fault.isEmpty())
        set_faults(Json::array({{{"fault", page_fault.toStdString()}, {"path", "/yejian-demo/"}}}));
    QPointer<gui::LoginWindow> login = open_login_window(email, password);
    attempt_sign_in(*login);

    QVERIFY(!login);
    gui::UploadWindow* upload = upload_window();
    QVERIFY(upload);
    // An empty list and a selected index of -1 mean nothing is chosen.
    QCOMPARE(upload->board_list().count(), 0);
    QCOMPARE(upload->board_list().selected_index(), -1);
    QVERIFY(app::session().board_table.empty());
    QVERIFY(!app::session().user_url_name.empty());
    QVERIFY(desktop_->messages().empty());
}

// The stand-in's boards whose titles a spreadsheet would run or a terminal would act on: the
// board list shows each title as it came, and rows copied or exported as CSV from the file list
// carry it with the apostrophe that keeps a spreadsheet from running it.
void SignInTest::hostileBoardTitlesAreTextInTheListAndInCopiedAndExportedRows()
{
    // These two fault rules have no path, and they add the hostile boards after the demo boards.
    set_faults(Json::array({{{"fault", "formula_boards"}}, {{"fault", "escape_board"}}}));
    QPointer<gui::LoginWindow> login = open_login_window("demo@yejian.example", "demo-pass");
    attempt_sign_in(*login);
    gui::UploadWindow* upload = upload_window();
    QVERIFY(upload);

    struct Hostile {
        std::int64_t id;
        std::string title;
        std::string cell; // in the copied and the exported rows
    };
    // In the expected cells, titles that start with =, +, - or @ get a leading apostrophe. The
    // escape-sequence title keeps its control characters unchanged.
    const Hostile boards[] = {
        {9000000001, "=HYPERLINK(\"http://evil.example/\",\"点这里\")", "'=HYPERLINK(\"http://evil.example/\",\"点这里\")"},
        {9000000002, "+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {9000000003, "-2+3", "'-2+3"},
        {9000000004, "@SUM(1,1)", "'@SUM(1,1)"},
        {9000000011, "\x1B[31m红色\x1B]0;窗口标题\x07\r盖住", "\x1B[31m红色\x1B]0;窗口标题\x07\r盖住"},
    };
    const std::vector<app::BoardRecord> listed = listed_boards(*upload);
    // The list holds the five demo boards plus these five.
    QCOMPARE(listed.size(), std::size(demo_boards) + std::size(boards));
    for (const Hostile& board : boards) {
        const auto item = std::find_if(listed.begin(), listed.end(), [&](const auto& b) { return b.board_id == board.id; });
        QVERIFY(item != listed.end());
        QCOMPARE(item->title, board.title);
        // Selecting a board before appending gives each new file row that board.
        upload->board_list().select_item(static_cast<int>(item - listed.begin()));
        upload->append_files({"/p/" + std::to_string(board.id) + ".jpg"});
    }

    const fs::path exported = dir_ / "记录.csv";
    // The scripted save dialog will answer with this path.
    desktop_->add_save_answer(exported.string());
    // Menu entries are found by their text. Copying fills the clipboard, and the export writes the
    // CSV to the answered path.
    for (const gui::MenuEntry& entry : upload->file_list_menu(-1))
        if (entry.text == "复制" || entry.text == "导出为 CSV…")
            entry.choose();
    std::ifstream in(exported, std::ios::binary);
    const std::vector<text::TableRow> records =
        text::read_csv(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // The CSV holds a heading row plus one row per hostile board.
    QCOMPARE(records.size(), std::size(boards) + 1);
    std::istringstream copied(QGuiApplication::clipboard()->text().toStdString());
    std::string line;
    std::getline(copied, line); // the heading
    for (std::size_t k = 0; k < std::size(boards); ++k) {
        // Column 1 of each CSV row holds the board cell.
        QCOMPARE(records[k + 1].at(1), boards[k].cell);
        QVERIFY(std::getline(copied, line));
        // Copied cells are one line each: the CR is a blank there.
        std::string cell = boards[k].cell;
        // The escape-sequence title is the only one with a CR, which becomes a blank in the copied
        // line.
        std::replace(cell.begin(), cell.end(), '\r', ' ');
        // Copied lines are tab-separated, and the board is the second field.
        const std::size_t board_at = line.find('\t') + 1;
        QCOMPARE(line.substr(board_at, line.find('\t', board_at) - board_at), cell);
    }
}

// run_session drives the whole program from its first window to its end. A zero-delay timer fills
// in and clicks the first window once the event loop runs.
void SignInTest::wholeProgramSignsInAndEndsWithTheUploadWindow()
{
    gui::LoginWindow* first_window = nullptr;
    // The first top-level widget is expected to be the Login window. If it is not, first_window
    // stays null and the check after run_session fails.
    QTimer::singleShot(0, [&] {
        first_window = qobject_cast<gui::LoginWindow*>(QApplication::topLevelWidgets().value(0));
        if (!first_window)
            return;
        box(*first_window, "编辑框1")->setText("demo@yejian.example");
        box(*first_window, "编辑框2")->setText("demo-pass");
        QTest::mouseClick(&first_window->login_button(), Qt::LeftButton);
    });
    // Once the Login window is gone the Upload window is the program's only window; closing
    // it ends the program. A sign-in that never ends the Login window fails the test instead
    // of hanging it.
    std::vector<app::BoardRecord> listed;
    int windows_while_uploading = 0;
    QTimer watch;
    QElapsedTimer waited;
    waited.start();
    // Every 20 ms, the watch records the boards and the window count once the Login window is gone
    // and the Upload window is open, then closes the Upload window.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        // True only when no Login window remains at all.
        const bool login_left = std::none_of(windows.begin(), windows.end(), [](QWidget* w) {
            return qobject_cast<gui::LoginWindow*>(w) != nullptr;
        });
        if (gui::UploadWindow* upload = upload_window(); upload && login_left) {
            listed = listed_boards(*upload);
            windows_while_uploading = platform::ProgramWindows::instance().count();
            upload->close();
        } else if (waited.elapsed() > 40000) {
            for (QWidget* window : QApplication::topLevelWidgets())
                window->close();
        }
    });
    watch.start(20);
    // The program must end with exit code 0.
    QCOMPARE(gui::run_session(), 0);
    watch.stop();

    QVERIFY(first_window);
    QCOMPARE(windows_while_uploading, 1);
    QCOMPARE(listed.size(), std::size(demo_boards));
    QCOMPARE(listed[2].board_id, std::int64_t{3000000001});
    QVERIFY(desktop_->messages().empty());
    // Once the program has ended, no program window is left.
    QCOMPARE(platform::ProgramWindows::instance().count(), 0);
    // The exit clean-up has released what the sign-in filled.
    QVERIFY(app::session().board_table.empty());
}

// A 20-second delay on /auth/ keeps the sign-in running when the window is closed 300 ms after the
// click.
void SignInTest::closingTheLoginWindowMidSignInEndsTheProgram()
{
    // The sign-in answer would come only after the user has long given up.
    set_faults(Json::array({{{"fault", "delay"}, {"path", "/auth/"}, {"ms", 20000}}}));
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* login = qobject_cast<gui::LoginWindow*>(window)) {
                box(*login, "编辑框1")->setText("demo@yejian.example");
                box(*login, "编辑框2")->setText("demo-pass");
                QTest::mouseClick(&login->login_button(), Qt::LeftButton);
                // clicked records that the button went off, which shows the attempt had started.
                // Using login as the timer's context drops the close if the window is destroyed
                // first.
                clicked = !login->login_button().isEnabled();
                // Closed while the exchange is under way.
                QTimer::singleShot(300, login, [login] { login->close(); });
            }
        }
    });
    // Counts how many times run_session calls the clean-up passed to it.
    int cleanups = 0;
    // The clean-up given to run_session releases the session state and counts its calls.
    QCOMPARE(gui::run_session([&] {
                 ++cleanups;
                 app::release_session_state();
             }),
             0);
    QVERIFY(clicked);
    // The attempt ended before the session state was released.
    QVERIFY(!gui::sign_in_under_way());
    // The clean-up ran exactly once.
    QCOMPARE(cleanups, 1);
    // Nothing came of the attempt: no window, no box.
    QVERIFY(!upload_window());
    QCOMPARE(platform::ProgramWindows::instance().count(), 0);
    // The closed attempt left no window and no message box.
    QVERIFY(desktop_->messages().empty());
}

QTEST_MAIN(SignInTest)
#include "sign_in_test.moc"
