#pragma once
// The box a sign-in that did not work shows, from the Login window and from the box that asks
// for the password again: title "失败", text "登录失败, 请重试!", stop icon.

namespace yejian::gui {

void show_sign_in_failure();

} // namespace yejian::gui
