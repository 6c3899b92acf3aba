/*
 * Implements Shell with Qt dialogs, all run on the GUI thread. The choosing and asking methods go
 * through request_on_gui_thread. From a worker they block until the dialog closes, and they get
 * the empty or false result once GUI shutdown has begun. show_message runs a modal box only on the
 * GUI thread and otherwise falls back to post_message. post_message shows a non-modal box that
 * deletes itself when closed. Both build the box with new_message_box, which sets plain text
 * before any text goes in.
 */
#include "platform/qt/qt_shell.h"

#include "platform/qt/gui_requests.h"
#include "platform/qt/qt_text.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QAbstractButton>
#include <QPushButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include <memory>

namespace yejian::platform {
namespace {

QMessageBox* new_message_box(const std::string& text, const std::string& title,
                             MessageIcon icon)
{
    // Only stop maps to Critical; every other icon shows as Information.
    const auto qt_icon =
        icon == MessageIcon::stop ? QMessageBox::Critical : QMessageBox::Information;
    auto* box = new QMessageBox(qt_icon, QString::fromStdString(title), QString(), QMessageBox::Ok);
    // Before the text goes in: a box's text often holds the service's words or a file name.
    box->setTextFormat(Qt::PlainText);
    box->setText(to_qstring(text));
    return box;
}

} // namespace

std::vector<std::string> QtShell::choose_files(const std::string& title,
                                               const std::string& initial_folder,
                                               QWidget* owner)
{
    // A request that did not run returns an empty vector, the same result as a cancelled dialog.
    return request_on_gui_thread([&] {
        // QFileDialog keeps every chosen name, however many: no buffer to overflow.
        const QStringList chosen = QFileDialog::getOpenFileNames(
            owner, QString::fromStdString(title), QString::fromStdString(initial_folder));
        std::vector<std::string> paths;
        paths.reserve(static_cast<std::size_t>(chosen.size()));
        for (const QString& path : chosen)
            paths.push_back(path.toStdString());
        return paths;
    });
}

void QtShell::show_message(const std::string& text, const std::string& title, MessageIcon icon)
{
    // Only a handler on the GUI thread may wait for a box; anything else gets it posted.
    if (!on_gui_thread())
        return post_message(text, title, icon);
    // The unique_ptr deletes the box once exec returns.
    std::unique_ptr<QMessageBox> box(new_message_box(text, title, icon));
    box->exec();
}

void QtShell::post_message(const std::string& text, const std::string& title, MessageIcon icon)
{
    // Without a modal loop of its own, so every window stays usable while the box is open.
    auto show = [text, title, icon] {
        QMessageBox* box = new_message_box(text, title, icon);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    };
    // With no application on a worker thread, the message is dropped and nothing reports it.
    if (on_gui_thread())
        show();
    else if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, show, Qt::QueuedConnection);
}

std::string QtShell::choose_save_file(const std::string& title, const std::string& suggested_path,
                                      const std::string& filter, QWidget* owner)
{
    // A cancelled dialog and a request that did not run both give the empty string.
    return request_on_gui_thread([&] {
        return QFileDialog::getSaveFileName(owner, QString::fromStdString(title),
                                            QString::fromStdString(suggested_path), QString::fromStdString(filter))
            .toStdString();
    });
}

bool QtShell::ask_yes_no(const std::string& text, const std::string& title, QWidget* owner,
                           bool yes_is_default)
{
    return request_on_gui_thread([&] {
        QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString(), QMessageBox::NoButton, owner);
        box.setTextFormat(Qt::PlainText);
        box.setText(to_qstring(text));
        // Buttons are added by role with fixed captions, so the answer is read by comparing
        // clickedButton with these pointers.
        QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
        box.setDefaultButton(yes_is_default ? yes : no);
        box.exec();
        // Any close other than pressing yes counts as no, and so does a request that did not run.
        return box.clickedButton() == yes;
    });
}

void QtShell::open_address(const std::string& address)
{
    // The result is ignored: once shutdown has begun the address is not opened and nothing reports
    // it. The capture by reference holds because the job finishes before the call returns.
    run_on_gui_thread(
        [&] { QDesktopServices::openUrl(QUrl(QString::fromStdString(address))); });
}

} // namespace yejian::platform
