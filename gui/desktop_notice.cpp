#include "gui/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace yejian::gui {

std::string batch_end_summary(std::size_t pinned, std::size_t failed)
{
    return "全部处理完毕！ √ " + std::to_string(pinned) + "，× " + std::to_string(failed);
}

void send_desktop_notification(const std::string& summary)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The server shows the program's own icon and name from its menu entry.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("example.yejian.Uploader"));
    call << QStringLiteral("yejian-uploader") << 0u << QStringLiteral("example.yejian.Uploader")
         << QString::fromStdString(summary) << QString() << QStringList() << hints << -1;
    // No answer is waited for: a missing server is an error answer nobody reads.
    bus.send(call);
}

} // namespace yejian::gui
