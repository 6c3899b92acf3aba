/*
 * Builds the Login window from fixed-position labels, two edit boxes and a login button. A click
 * on the button hands the window to the on_login callback, and pressing the feedback label opens
 * the group's join link. The password leaves the window through read_password, which copies it
 * into the caller's string and wipes the intermediate UTF-8 buffer.
 */
#include "gui/login_window.h"

#include "app/service_constants.h"
#include "app/sign_in_requests.h"
#include "platform/qt/shell.h"

#include <QByteArray>

#include <cstring>

namespace yejian::gui {
namespace {

const QColor black(0, 0, 0);
const QColor red(255, 0, 0);
const QColor dark_blue(0, 0, 128);

constexpr const char* greeting_text =
    "感谢使用叶笺素材上传助手！\r\n\r\n账号必须是邮箱账号和密码登陆！QQ/微博等账号不行！\r\n";
constexpr const char* hint_text =
    "若不知道邮箱请先在叶笺账号设置里把\"邮箱\",\"密码\"\r\n\r\n"
    "设置好了再来这里登陆，本工具可以24小时挂机自动\r\n\r\n"
    "上传素材，每天可以稳定传4000+张以上的图片！";
constexpr const char* field_captions_text = "账  号：\r\n\r\n\r\n密  码：";

} // namespace

std::string login_feedback_text()
{
    return std::string("欢迎加入反馈群：") + service::feedback_group_number + "【点此加入】";
}

LoginWindow::LoginWindow(std::function<void(LoginWindow&)> on_login)
    : TopLevelWindow({"测试版-请登录叶笺账户：", QSize(311, 268), /*minimize_button=*/false})
{
    using platform::ControlPlace;
    // Positions and sizes are fixed pixel rectangles inside the 311 × 268 window; nothing is laid
    // out automatically.
    new platform::Label(this, "标签2", ControlPlace{6, 11, 304, 40}, greeting_text, black);
    new platform::Label(this, "标签3", ControlPlace{7, 59, 296, 77}, hint_text, red);
    feedback_label_ = new platform::Label(this, "标签4", ControlPlace{36, 123, 232, 40},
                                          login_feedback_text(), dark_blue);
    // The hand cursor marks the feedback label as clickable; its press signal is connected at the
    // end of the constructor.
    feedback_label_->show_hand_cursor();
    new platform::Label(this, "标签1", ControlPlace{14, 172, 51, 53}, field_captions_text,
                        black);
    email_box_ = new platform::EditBox(this, "编辑框1", ControlPlace{72, 167, 146, 24});
    password_box_ = new platform::EditBox(this, "编辑框2", ControlPlace{72, 202, 146, 24});
    password_box_->use_password_echo();
    login_button_ = new platform::PushButton(this, "按钮1", ControlPlace{233, 168, 58, 57}, "登录");

    // The callback is moved into the lambda, so the window owns it. An empty callback makes the
    // button do nothing.
    connect(login_button_, &QPushButton::clicked, this, [this, on_login = std::move(on_login)] {
        if (on_login)
            on_login(*this);
    });
    connect(feedback_label_, &platform::Label::pressed, this,
            [] { platform::shell().open_address(service::join_link); });
}

// Goes through read_password, so the returned string is the only copy left.
std::string LoginWindow::password_text() const
{
    std::string text;
    read_password(text);
    return text;
}

void LoginWindow::read_password(std::string& into) const
{
    // toUtf8 makes a fresh byte array holding the password.
    QByteArray utf8 = password_box_->text().toUtf8();
    app::wipe_secret(into);
    into.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The array is this conversion's own (never shared), so data() writes over the very bytes.
    ::explicit_bzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
}

} // namespace yejian::gui
