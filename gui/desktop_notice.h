#pragma once
// The end of a batch told where people look while the Upload window is not in front: a
// desktop notification over the session bus (org.freedesktop.Notifications) besides the end
// box, which stays as it is. The call goes out without waiting for its answer; a session with
// no bus or no notification server gets nothing, and nothing is said.

#include <cstddef>
#include <string>

namespace yejian::gui {

// The notification's summary: "全部处理完毕！ √ a，× b".
std::string batch_end_summary(std::size_t pinned, std::size_t failed);

// On the GUI thread.
void send_desktop_notification(const std::string& summary);

} // namespace yejian::gui
