/*
 * Keeps the e-mail address of the last successful sign-in and signs in again when a batch finds
 * the session lapsed. The password box is shown on the GUI thread, while the exchanges run on the
 * batch's thread. This repeats until a sign-in succeeds, the box is cancelled, the owner window is
 * gone, or shutdown begins. The address is written by the sign-in thread and read by the batch's
 * thread, so it is kept behind a mutex.
 */
#include "gui/sign_in_again.h"

#include "app/session_state.h"
#include "app/sign_in_exchanges.h"
#include "app/sign_in_requests.h"
#include "gui/sign_in_failure.h"
#include "platform/qt/gui_requests.h"
#include "platform/shutdown.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>
#include <string.h>

namespace yejian::gui {
namespace {

// Guards email_store; it is written and read from different threads.
std::mutex email_mutex;

std::string& email_store()
{
    // A function-local static, created on first use.
    static std::string email;
    return email;
}

} // namespace

std::string signed_in_email()
{
    std::lock_guard lock(email_mutex);
    // Returns a copy taken under the lock, so the caller never reads the store while it is being
    // replaced.
    return email_store();
}

void remember_signed_in_email(const std::string& email)
{
    std::lock_guard lock(email_mutex);
    email_store() = email;
}

std::optional<std::string> ask_password_again(QWidget* owner, const std::string& email)
{
    // The box lives on the stack, and every widget made with it as parent is destroyed with it
    // when the function returns.
    QDialog box(owner);
    box.setObjectName(QStringLiteral("sign_in_again"));
    box.setWindowTitle(QStringLiteral("重新登录"));
    box.setModal(true);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(QStringLiteral("登录已失效，请重新输入密码"), &box));
    auto* address = new QLabel(QString::fromStdString(email), &box);
    address->setObjectName(QStringLiteral("email"));
    layout->addWidget(address);
    auto* field = new QLineEdit(&box);
    field->setObjectName(QStringLiteral("password"));
    field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&box);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();

    std::optional<std::string> password;
    // Cancelling or closing the box leaves the result empty.
    if (box.exec() == QDialog::Accepted) {
        QByteArray utf8 = field->text().toUtf8();
        password.emplace(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        // The array is this conversion's own (never shared), so this writes over the very bytes.
        ::explicit_bzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    }
    // Clears the typed text in either case, before the box is destroyed.
    field->clear();
    return password;
}

std::optional<std::string> sign_in_again_over(const QPointer<QWidget>& owner)
{
    const std::string email = signed_in_email();
    // Each failed attempt shows the failure box and then asks again. The loop ends only by
    // returning.
    for (;;) {
        // The box and its answer belong to the GUI thread; a request the shutdown ends gives none.
        std::optional<std::string> password = platform::request_on_gui_thread(
            [&owner, &email] { return owner ? ask_password_again(owner.data(), email) : std::nullopt; });
        // An owner destroyed meanwhile gives no password, the same as cancelling. A password typed
        // as shutdown begins is wiped and not used.
        if (!password || platform::shutdown_begun()) {
            if (password)
                app::wipe_secret(*password);
            return std::nullopt;
        }
        // The exchanges run here, on the batch's thread, and wipe the password once sent.
        const bool signed_in = app::sign_in_exchanges(email, *password).signed_in();
        app::wipe_secret(*password);
        // On success, the caller gets the session cookie text that the exchanges stored in the
        // session state.
        if (signed_in)
            return app::session().session_cookie_text;
        // Once shutdown has begun, a failed attempt ends quietly, without the failure box.
        if (platform::shutdown_begun())
            return std::nullopt;
        platform::request_on_gui_thread([] { show_sign_in_failure(); });
    }
}

} // namespace yejian::gui
