#pragma once
// The windows' answer to a session that lapses mid-batch: a small modal box over the Upload
// window ("登录已失效，请重新输入密码", the account's e-mail address, a password field, 确定 and
// 取消). It is asked for from the batch's thread through the GUI-thread request; the sign-in
// then runs on the batch's thread (the window stays painted), and a refused or failed one shows
// the failure box and asks again. 取消, or the program ending, gives none: the batch stops in
// order and its rest stays in the list and the journal.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

namespace yejian::gui {

// The address the last sign-in that worked used; empty before one.
std::string signed_in_email();
void remember_signed_in_email(const std::string& email);

// For app::BatchPlan::sign_in_again, on the batch's thread: the fresh session's cookie text,
// or none when the user cancelled or the program is ending.
std::optional<std::string> sign_in_again_over(const QPointer<QWidget>& owner);

// On the GUI thread: the box over `owner`; the password typed (none on 取消). The box's
// field is cleared before it goes.
std::optional<std::string> ask_password_again(QWidget* owner, const std::string& email);

} // namespace yejian::gui
