// yejian-render: pictures of the program's windows for the documentation, drawn by the
// program's own window code. Runs without a display.
//   yejian-render login docs/login-window.png
//   yejian-render upload docs/upload-window.png   (a few boards, two imports of files)
//   yejian-render boards FILE.png TITLE...        (the Upload window, its board list holding
//                                                   the titles and opened)
//   yejian-render import-dialog FILE.png          (the import button's file dialog, on a folder
//                                                   of pictures)
//   yejian-render message FILE.png                (the box at the end of a batch)
//   yejian-render resume-question FILE.png        (the question that offers files an earlier
//                                                   batch left unsent)
// Qt's own texts are in the program's language, as in the program.

#include "gui/login_window.h"
#include "app/session_state.h"
#include "gui/upload_window.h"
#include "platform/qt/program_font.h"
#include "platform/qt/program_translations.h"
#include "platform/qt/qt_shell.h"
#include "platform/qt/window_frame.h"
#include "platform/qt/window_snapshot.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using namespace yejian;

std::unique_ptr<platform::TopLevelWindow> make_upload_window()
{
    app::SessionState& state = app::session();
    state.replace_board_table(3);
    state.board_table[0] = {3000000001, "风景"};
    state.board_table[1] = {27182818, "插画参考"};
    state.board_table[2] = {31415926, "猫咪"};
    auto window = std::make_unique<gui::UploadWindow>();
    window->append_files({"/home/demo/图片/西湖日落.jpg", "/home/demo/图片/原创_山间小路.png"});
    window->board_list().select_item(2);
    window->append_files({"/home/demo/图片/猫咪 午睡.jpg", "/home/demo/图片/星空.png",
                          "/home/demo/图片/猫咪 伸懒腰.jpg"});
    window->board_list().select_item(0);
    return window;
}

// The Upload window as a user sees it while picking a board: its board list holds titles
// and is open below the closed list.
QImage upload_window_with_open_board_list(const std::vector<std::string>& titles)
{
    app::SessionState& state = app::session();
    state.replace_board_table(static_cast<std::int64_t>(titles.size()));
    for (std::size_t k = 0; k < titles.size(); ++k)
        state.board_table[k] = {static_cast<std::int64_t>(k + 1), titles[k]};
    gui::UploadWindow window;
    window.open();
    const QImage closed = platform::snapshot_window(window);

    platform::DropDownList& list = window.board_list();
    list.showPopup();
    QWidget* popup = list.view()->window();
    const QPixmap opened = popup->grab();
    // The open list hangs below the closed one, at the same left edge, and is as wide as its
    // longest title, so it may reach past the window as it does on a desktop.
    const QPoint at = list.mapTo(&window, QPoint(0, list.height()))
                      + QPoint(platform::frame_border_width,
                               platform::frame_border_width + platform::frame_caption_height);
    QImage picture(std::max(closed.width(), at.x() + opened.width()),
                   std::max(closed.height(), at.y() + opened.height()), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawImage(0, 0, closed);
    painter.drawPixmap(at, opened);
    list.hidePopup();
    return picture;
}

// Runs `open`, which shows a dialog of Qt's and waits for it, as the program does; once the
// dialog is shown and `ready`, pictures it into `png_path` and closes it. False when the
// picture could not be written.
template <typename Dialog>
bool picture_of_dialog(const std::function<void()>& open, const std::function<bool(Dialog&)>& ready,
                       const char* png_path)
{
    bool saved = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<Dialog*>(window);
            if (dialog == nullptr || !dialog->isVisible() || !ready(*dialog))
                continue;
            poll.stop();
            saved = platform::snapshot_dialog(*dialog).save(QString::fromLocal8Bit(png_path), "PNG");
            dialog->reject();
            return;
        }
    });
    poll.start();
    open();
    return saved;
}

// The dialog of the import button, on a folder that holds a few pictures.
bool picture_of_import_dialog(const char* png_path)
{
    const QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/图片");
    QDir().mkpath(folder);
    const char* names[] = {"西湖日落.jpg", "原创_山间小路.png", "猫咪 午睡.jpg", "猫咪 伸懒腰.jpg", "星空.png"};
    int size = 0;
    for (const char* name : names) {
        QFile file(folder + QLatin1Char('/') + QString::fromUtf8(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        size += 37 * 1024;
        file.write(QByteArray(size, '\0'));
    }
    const auto listed = [&](QFileDialog& dialog) {
        const auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
        return view != nullptr && view->model()->rowCount(view->rootIndex()) == int(std::size(names));
    };
    return picture_of_dialog<QFileDialog>(
        [&] { platform::shell().choose_files("选择欲上传的文件：", folder.toStdString(), nullptr); },
        listed, png_path);
}

bool picture_of_message(const char* png_path)
{
    return picture_of_dialog<QMessageBox>(
        [] { platform::shell().show_message("全部处理完毕！", "提示", platform::MessageIcon::information); },
        [](QMessageBox&) { return true; }, png_path);
}

// The question after a sign-in that offers files an earlier batch left unsent.
bool picture_of_resume_question(const char* png_path)
{
    return picture_of_dialog<QMessageBox>(
        [] { platform::shell().ask_yes_no(gui::resume_question(3), "提示", nullptr); },
        [](QMessageBox&) { return true; }, png_path);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view which = argc >= 3 ? argv[1] : "";
    const bool single = which == "login" || which == "upload" || which == "import-dialog" || which == "message" ||
                        which == "resume-question";
    if (!(single && argc == 3) && which != "boards") {
        std::fputs("usage: yejian-render login|upload|import-dialog|message|resume-question PNG-FILE\n"
                   "       yejian-render boards PNG-FILE [TITLE...]\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The pictures show the program's own dialogs, so the program's shell draws them.
    const platform::ShellInstallation desktop(std::make_unique<platform::QtShell>());
    platform::apply_program_font();
    platform::install_qt_translations();

    if (which == "boards") {
        const std::vector<std::string> titles(argv + 3, argv + argc);
        if (!upload_window_with_open_board_list(titles).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (which == "import-dialog" || which == "message" || which == "resume-question") {
        const bool saved = which == "message"           ? picture_of_message(argv[2])
                           : which == "resume-question" ? picture_of_resume_question(argv[2])
                                                        : picture_of_import_dialog(argv[2]);
        if (!saved) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    std::unique_ptr<platform::TopLevelWindow> window;
    if (which == "login")
        window = std::make_unique<gui::LoginWindow>();
    else
        window = make_upload_window();
    window->open();
    if (!platform::save_window_snapshot(*window, argv[2])) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
