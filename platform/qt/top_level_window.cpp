/*
 * Implements the fixed-size top-level window and the program-wide count of windows. Each
 * TopLevelWindow's constructor and destructor report to ProgramWindows, which emits
 * last_window_destroyed when its count falls back to 0. WA_DeleteOnClose and destroy_window both
 * end in the destructor, so a window that closes either way is uncounted.
 */
#include "platform/qt/top_level_window.h"

#include "platform/qt/window_frame.h"

#include <QGuiApplication>
#include <QScreen>

namespace yejian::platform {

TopLevelWindow::TopLevelWindow(const WindowLayout& layout)
    : QWidget(nullptr), outer_size_(layout.outer_size)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (layout.minimize_button)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(QString::fromStdString(layout.caption));
    // The client area is the outer size less the nominal frame, e.g. a 400 x 300 outer size gives
    // 394 x 272.
    setFixedSize(client_size_for_outer(layout.outer_size));
    setAttribute(Qt::WA_DeleteOnClose);
    ProgramWindows::instance().window_created();
}

TopLevelWindow::~TopLevelWindow()
{
    ProgramWindows::instance().window_destroyed();
}

void TopLevelWindow::open()
{
    // move() places the outer frame; centring the outer size keeps the window where the
    // original would have been whatever frame the window manager draws.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the outer size in the available area, e.g. a 400 px wide window in a 1920 px
        // wide area whose left edge is 0 goes to x = 760.
        move(area.left() + (area.width() - outer_size_.width()) / 2,
             area.top() + (area.height() - outer_size_.height()) / 2);
    }
    show();
}

void TopLevelWindow::destroy_window()
{
    // deleteLater defers the deletion to the event loop, so the handler that called this can still
    // use the window.
    deleteLater();
}

ProgramWindows& ProgramWindows::instance()
{
    static ProgramWindows windows;
    return windows;
}

void ProgramWindows::window_destroyed()
{
    // Emitted only on the step from 1 to 0; count_ is a plain int, which is why ProgramWindows is
    // used on the GUI thread only.
    if (--count_ == 0)
        emit last_window_destroyed();
}

} // namespace yejian::platform
