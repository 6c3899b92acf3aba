// The end of a batch told where people look: with the Upload window not in front, a desktop
// notification with the counts goes to a fake notification server on a private session bus;
// with the window in front, none does; with no server, nothing breaks. The end box is the same
// in every case.

#include "app/session_state.h"
#include "bus_fixture.h"
#include "gui/upload_window.h"
#include "gui/window_batch_observer.h"
#include "platform/qt/scripted_shell.h"

#include <QTest>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

using namespace yejian;

namespace {

namespace fs = std::filesystem;

app::RowOutcome outcome_of(bool pinned)
{
    app::RowOutcome outcome;
    outcome.pinned = pinned;
    outcome.reason = pinned ? app::Reason::pinned : app::Reason::upload_refused;
    if (pinned)
        outcome.pin_id = "5000001";
    else
        outcome.sentence = {"上传被服务器拒绝（HTTP 400）", "The service refused the upload (HTTP 400)"};
    outcome.started = outcome.finished = app::WallClock::now();
    return outcome;
}

// A batch over `pinned` + `failed` rows of a new window, reported from another thread as the
// batch's own thread reports; the window is put in front first when `in_front`.
void run_batch_to_its_end(std::size_t pinned, std::size_t failed, bool in_front)
{
    platform::ScriptedShell desktop;
    platform::ShellOverride in_place(desktop);
    gui::UploadWindow window;
    window.open();
    QWidget other;
    other.show();
    QWidget& active = in_front ? static_cast<QWidget&>(window) : other;
    active.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&active));
    QCOMPARE(window.isActiveWindow(), in_front);

    std::vector<std::string> paths;
    for (std::size_t k = 0; k < pinned + failed; ++k)
        paths.push_back("/p/" + std::to_string(k) + ".jpg");
    window.append_files(paths);
    const app::BatchPlan plan = window.batch_plan();
    gui::WindowBatchObserver observer(window, window);
    std::atomic<bool> done = false;
    std::thread worker([&] {
        for (std::size_t k = 0; k < plan.rows.size(); ++k)
            observer.row_finished(plan.rows[k].position, plan.rows[k], outcome_of(k < pinned));
        observer.batch_ended(app::BatchEnd::finished);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    // The end box, exactly as it always was.
    QTRY_COMPARE(desktop.messages().size(), std::size_t{1});
    QCOMPARE(desktop.messages()[0].text, std::string("全部处理完毕！"));
    QCOMPARE(desktop.messages()[0].title, std::string("提示"));
}

} // namespace

class BatchEndNoticeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (const std::string missing = testing::dbus_daemon_missing(); !missing.empty())
            QSKIP(missing.c_str());
        folder_ = fs::temp_directory_path() / ("batch-end-notice-" + std::to_string(QCoreApplication::applicationPid()));
        fs::remove_all(folder_);
        bus_.emplace(folder_);
        QVERIFY(!bus_->address().empty());
        // Before the program's first use of the session bus, which keeps the address it found.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus_->address()));
    }
    void init() { app::reset_session_state(); }
    void cleanupTestCase()
    {
        server_.reset();
        bus_.reset();
        fs::remove_all(folder_);
    }

    void theEndIsToldOnTheDesktopOnlyWhenTheWindowIsNotInFront()
    {
        // No notification server: the end box alone, and nothing breaks.
        run_batch_to_its_end(1, 1, false);

        server_.emplace("notifications", bus_->address());
        QVERIFY(server_->ready());
        // In front: the box is enough. Its counts would be the first a notification showed.
        run_batch_to_its_end(3, 0, true);
        // Not in front: the notification, with this batch's counts.
        run_batch_to_its_end(2, 1, false);
        const std::string notified = server_->output().wait_for_line("Notify");
        QVERIFY2(!notified.empty(), "no notification came");
        const std::vector<std::string> fields = testing::fields_of(notified);
        QCOMPARE(fields.size(), std::size_t{6});
        QCOMPARE(fields[1], std::string("yejian-uploader"));
        QCOMPARE(fields[4], std::string("全部处理完毕！ √ 2，× 1"));
    }

private:
    fs::path folder_;
    std::optional<testing::PrivateBus> bus_;
    std::optional<testing::FakeBusService> server_;
};

QTEST_MAIN(BatchEndNoticeTest)
#include "batch_end_notice_test.moc"
