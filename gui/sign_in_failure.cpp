/*
 * Shows the stop-icon sign-in failure box through the platform shell's message call.
 */
#include "gui/sign_in_failure.h"

#include "platform/qt/shell.h"

namespace yejian::gui {

void show_sign_in_failure()
{
    platform::shell().show_message("登录失败, 请重试!", "失败", platform::MessageIcon::stop);
}

} // namespace yejian::gui
