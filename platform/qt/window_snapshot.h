#pragma once
// Pictures of a window for the documentation: the client area as Qt draws it, inside a
// plain nominal frame with the caption, so the picture has the window's outer size. Dialogs
// (Qt's file dialog, message boxes) get the same frame around their own size.

#include <QImage>

#include <string>

class QWidget;

namespace yejian::platform {

class TopLevelWindow;

QImage snapshot_window(TopLevelWindow& window);
QImage snapshot_dialog(QWidget& dialog);
bool save_window_snapshot(TopLevelWindow& window, const std::string& png_path);

} // namespace yejian::platform
