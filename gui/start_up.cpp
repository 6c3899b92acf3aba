#include "gui/start_up.h"

#include "app/batch_runner.h"
#include "app/exit_cleanup.h"
#include "gui/login_window.h"
#include "gui/sign_in.h"
#include "platform/qt/gui_requests.h"
#include "platform/qt/program_font.h"
#include "platform/qt/program_translations.h"
#include "platform/qt/qt_shell.h"
#include "platform/qt/top_level_window.h"
#include "web/request_settings.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace yejian::gui {

namespace {

bool environment_empty(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
}

// Qt picks the X11 platform unless told otherwise; with no display to reach at all it would
// end the program with a page about plug-ins. One line says what is wrong instead.
bool no_display_at_all()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool x11 = platform == nullptr || *platform == '\0' || std::string_view(platform).starts_with("xcb");
    return x11 && environment_empty("DISPLAY") && environment_empty("WAYLAND_DISPLAY");
}

} // namespace

int run_program(int argc, char** argv)
{
    if (no_display_at_all()) {
        std::fputs("yejian-uploader: no display to open its windows on (DISPLAY is not set); start it from a "
                   "desktop, run it under a virtual display (xvfb-run -a yejian-uploader), or use yejian-cli\n",
                   stderr);
        return 1;
    }
    // Test hooks reroute connections or trust another authority: never silently.
    std::fputs(web::test_hook_notice("yejian-uploader").c_str(), stderr);
    // Declared before the application: a worker's box can still be posted while the session
    // ends, and the shell must outlive every window that asks for one.
    const platform::ShellInstallation desktop(std::make_unique<platform::QtShell>());
    QApplication application(argc, argv);
    // The desktop's menu entry and the running program's windows are one application.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.yejian.Uploader"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.yejian.Uploader")));
    platform::apply_program_font();
    platform::install_qt_translations();
    const int result = run_session();
    // A window that outlived the session (a worker's message box) goes before the
    // application does.
    qDeleteAll(QApplication::topLevelWidgets());
    return result;
}

int run_session(const std::function<void()>& exit_cleanup)
{
    platform::reset_gui_shutdown();
    app::reset_session_state();
    app::ExitCleanup cleanup(exit_cleanup);

    // The quit rule: when a program window has been destroyed and none remains, a quit
    // request is posted. Qt's own rule is off: it counts shown windows, message boxes
    // included, where the program counts its windows that exist.
    QApplication::setQuitOnLastWindowClosed(false);
    const QMetaObject::Connection quit_rule =
        QObject::connect(&platform::ProgramWindows::instance(),
                         &platform::ProgramWindows::last_window_destroyed,
                         QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                         Qt::QueuedConnection);

    (new LoginWindow(sign_in))->open();
    QApplication::exec();

    QObject::disconnect(quit_rule);
    // Worker requests stop waiting for the GUI thread before anything waits for a worker.
    platform::begin_gui_shutdown();
    // A sign-in or a batch still running ends within moments of the shutdown; the session
    // state they use is released only after that.
    join_sign_in();
    app::batch_runner().join_all();
    cleanup.run();
    return 0;
}

} // namespace yejian::gui
