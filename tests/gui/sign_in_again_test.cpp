// A session that lapses in the middle of a window's batch, against the real stand-in whose
// sessions last a second: the box over the Upload window asks for the password again; 确定
// with it sends the step again and every file becomes a pin, 取消 stops the batch in order
// and the window goes back to idle, saying so, with the files not done still "－".

#include "app/batch_runner.h"
#include "app/session_state.h"
#include "app/sign_in_exchanges.h"
#include "gui/sign_in_again.h"
#include "gui/upload_window.h"
#include "platform/qt/gui_requests.h"
#include "platform/qt/program_font.h"
#include "platform/qt/report_list.h"
#include "platform/qt/scripted_shell.h"
#include "standin/standin_server.h"
#include "standin_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <memory>

using namespace yejian;
namespace fs = std::filesystem;

namespace {

// This account is signed in by init with demo-pass, and the box must show this address.
constexpr const char* demo_email = "demo@yejian.example";

// Searches all top-level widgets for a visible QDialog named "sign_in_again". It returns null when
// none is shown, so timer ticks do nothing until the box appears.
QDialog* open_box()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QDialog*>(widget); box && box->isVisible() && box->objectName() == "sign_in_again")
            return box;
    return nullptr;
}

// Answers every box that opens: types `password` and presses 确定, or presses 取消 when it is
// empty. Counts the boxes and keeps the address each one showed.
class BoxAnswerer {
public:
    // The answers come from a 20 ms timer, so they happen inside the event loop the test spins
    // while QTRY waits for the batch.
    explicit BoxAnswerer(QString password) : password_(std::move(password))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QDialog* box = open_box();
            if (!box)
                return;
            // boxes_ counts the ticks that found a visible box. A box still open after the click
            // would be counted again on the next tick.
            ++boxes_;
            // shown_email_ stays empty if the box has no label named "email".
            if (auto* address = box->findChild<QLabel*>("email"))
                shown_email_ = address->text();
            // The password box is filled even when the answer will be 取消.
            box->findChild<QLineEdit*>("password")->setText(password_);
            const QString wanted = password_.isEmpty() ? QStringLiteral("取消") : QStringLiteral("确定");
            // Only buttons inside the dialog's QDialogButtonBox whose text matches exactly are
            // clicked.
            for (QPushButton* button : box->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
                if (button->text() == wanted)
                    button->click();
        });
        timer_.start(20);
    }
    int boxes() const { return boxes_; }
    QString shown_email() const { return shown_email_; }

private:
    // An empty password makes every answer 取消.
    QString password_;
    QTimer timer_;
    int boxes_ = 0;
    QString shown_email_;
};

} // namespace

class SignInAgainTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        platform::apply_program_font();
        dir_ = standin::testing::make_temp_dir("sign-in-again");
        standin::StandinOptions options;
        options.cert_file = (standin::testing::certificate_dir() / "server.pem").string();
        options.key_file = (standin::testing::certificate_dir() / "server-key.pem").string();
        options.data_dir = (dir_ / "data").string();
        options.accept_any_file = true;
        // A one-second session lifetime makes the two-second pause set in run_batch outlast the
        // session between files.
        options.session_lifetime_seconds = 1;
        server_ = std::make_unique<standin::StandinServer>(options);
        server_->start();
        const std::string connect_to = "yejian.example:443:127.0.0.1:" + std::to_string(server_->https_port()) +
                                       ",yejian.example:80:127.0.0.1:" + std::to_string(server_->http_port());
        qputenv("YEJIAN_CONNECT_TO", QByteArray::fromStdString(connect_to));
        qputenv("YEJIAN_CA_BUNDLE", QByteArray::fromStdString((standin::testing::certificate_dir() / "ca.pem").string()));
    }
    void init()
    {
        platform::reset_gui_shutdown();
        app::reset_session_state();
        std::string password = "demo-pass";
        // The password goes in a local string because sign_in_exchanges takes it by reference and
        // empties it.
        QVERIFY(app::sign_in_exchanges(demo_email, password).signed_in());
        // This address is what the sign-in-again box is expected to show.
        gui::remember_signed_in_email(demo_email);
        desktop_ = std::make_unique<platform::ScriptedShell>();
        in_place_ = std::make_unique<platform::ShellOverride>(*desktop_);
    }
    void cleanup()
    {
        // All batch work is joined first, while the scripted shell is still in place for any
        // message the batch ends with.
        app::batch_runner().join_all();
        in_place_.reset();
        desktop_.reset();
    }
    void cleanupTestCase()
    {
        server_->stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void theRightPasswordGoesOnAndEveryFileBecomesAPin();
    void cancelStopsTheBatchInOrderAndTheWindowGoesBackToIdle();

private:
    // Three files in a window with a pause longer than a session lasts; runs the batch to its end.
    std::vector<std::string> run_batch(const QString& answer, BoxAnswerer*& answerer, gui::UploadWindow& window)
    {
        // round_ is part of the file names, so the two tests never share files in dir_.
        std::vector<std::string> paths;
        for (const char* name : {"a", "b", "c"}) {
            const fs::path path = dir_ / (std::string(name) + std::to_string(round_) + ".jpg");
            standin::testing::write_file(path, name);
            paths.push_back(path.string());
        }
        ++round_;
        window.open();
        window.append_files(paths);
        // The two-second pause between files outlasts the one-second session, so the session
        // lapses mid-batch.
        window.pause_box().set_text("2");
        // The answerer is created just before the batch starts and goes back to the caller through
        // the reference, which then owns it.
        answerer = new BoxAnswerer(answer);
        QTest::mouseClick(&window.start_button(), Qt::LeftButton);
        // QTRY macros return from the enclosing function on failure, and run_batch returns a
        // vector. The lambda takes that return, and the check below then returns an empty vector.
        // The wait can last up to 120 seconds.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(window.start_button().isEnabled(), 120000); }();
        if (!window.start_button().isEnabled())
            return {};
        // Runner threads are joined before the marks are read, so every mark is final.
        app::batch_runner().join_all();
        std::vector<std::string> marks;
        // Column 3 of the file list holds each file's mark, such as √, × or －.
        for (int row = 0; row < window.file_list().row_count(); ++row)
            marks.push_back(window.file_list().cell_text(row, 3));
        return marks;
    }

    fs::path dir_;
    // round_ grows by one per batch and only names files.
    int round_ = 0;
    std::unique_ptr<standin::StandinServer> server_;
    std::unique_ptr<platform::ScriptedShell> desktop_;
    std::unique_ptr<platform::ShellOverride> in_place_;
};

void SignInAgainTest::theRightPasswordGoesOnAndEveryFileBecomesAPin()
{
    gui::UploadWindow window;
    BoxAnswerer* answerer = nullptr;
    const std::vector<std::string> marks = run_batch("demo-pass", answerer, window);
    std::unique_ptr<BoxAnswerer> owned(answerer);
    QCOMPARE(marks, (std::vector<std::string>{"√", "√", "√"}));
    // The pauses may outlast more than one session, so one box or more is accepted.
    QVERIFY(answerer->boxes() >= 1);
    // The box must show the address remembered in init.
    QCOMPARE(answerer->shown_email(), QString(demo_email));
    const auto messages = desktop_->messages();
    QVERIFY(!messages.empty());
    // The final message of a finished batch.
    QCOMPARE(messages.back().text, std::string("全部处理完毕！"));
}

void SignInAgainTest::cancelStopsTheBatchInOrderAndTheWindowGoesBackToIdle()
{
    gui::UploadWindow window;
    BoxAnswerer* answerer = nullptr;
    const std::vector<std::string> marks = run_batch("", answerer, window);
    std::unique_ptr<BoxAnswerer> owned(answerer);
    // After 取消 no further box may open.
    QCOMPARE(answerer->boxes(), 1);
    // Cancelling stops the batch without failing any file.
    QVERIFY(std::find(marks.begin(), marks.end(), "×") == marks.end());
    // The last file was never reached and keeps its "not done" mark.
    QCOMPARE(marks.back(), std::string("－"));
    const auto messages = desktop_->messages();
    QVERIFY(!messages.empty());
    // Only the start of the message is fixed; what follows it is not checked.
    QVERIFY(messages.back().text.starts_with("登录已失效，批次已停止。"));
}

QTEST_MAIN(SignInAgainTest)
#include "sign_in_again_test.moc"
