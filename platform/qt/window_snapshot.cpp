/*
 * Draws documentation pictures of windows without the window manager. framed_picture paints a grey
 * image of the outer size and a dark caption bar with the title and caption buttons, then puts the
 * widget's own grab() below the caption and inside the borders. snapshot_window takes the outer
 * size and the minimize button from the TopLevelWindow. snapshot_dialog derives the outer size
 * from the dialog's client size. Both use the frame sizes from window_frame.h, so the picture's
 * client area matches the one TopLevelWindow fixes.
 */
#include "platform/qt/window_snapshot.h"

#include "platform/qt/top_level_window.h"
#include "platform/qt/window_frame.h"

#include <QPainter>
#include <QPixmap>

namespace yejian::platform {
namespace {

void draw_caption_button(QPainter& painter, QRect box, const QString& symbol)
{
    painter.fillRect(box, QColor(212, 208, 200));
    painter.setPen(Qt::black);
    // With a 1 px pen, drawRect covers one pixel past the width and height, so the outline is
    // shrunk by one to stay inside box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.drawText(box, Qt::AlignCenter, symbol);
}

// The widget as Qt draws it, inside a plain nominal frame with its caption and buttons.
QImage framed_picture(QWidget& widget, QSize outer, bool minimize_button)
{
    QImage picture(outer, QImage::Format_RGB32);
    picture.fill(QColor(212, 208, 200));

    QPainter painter(&picture);
    // The caption spans the width between the two side borders and is 22 px high, starting 3 px in
    // from the top-left corner.
    const QRect caption(frame_border_width, frame_border_width,
                        outer.width() - 2 * frame_border_width, frame_caption_height);
    painter.fillRect(caption, QColor(10, 36, 106));
    painter.setFont(widget.font());
    painter.setPen(Qt::white);
    painter.drawText(caption.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     widget.windowTitle());

    // The buttons are squares 4 px shorter than the caption and set 2 px below its top, leaving 2
    // px beneath them; the minimize box sits to the left of the close box with a 2 px gap.
    const int button = frame_caption_height - 4;
    QRect box(caption.right() - 1 - button, caption.top() + 2, button, button);
    draw_caption_button(painter, box, QStringLiteral("×"));
    if (minimize_button)
        draw_caption_button(painter, box.translated(-button - 2, 0), QStringLiteral("_"));

    // grab() gives the client area only, so it is drawn at the client origin, below the caption
    // and inside the left and top borders.
    painter.drawPixmap(frame_border_width, frame_border_width + frame_caption_height,
                       widget.grab());
    return picture;
}

} // namespace

QImage snapshot_window(TopLevelWindow& window)
{
    // The minimize button is read back from the window flags that TopLevelWindow's constructor
    // set.
    return framed_picture(window, window.outer_size(),
                          (window.windowFlags() & Qt::WindowMinimizeButtonHint) != 0);
}

QImage snapshot_dialog(QWidget& dialog)
{
    return framed_picture(dialog, outer_size_for_client(dialog.size()), false);
}

bool save_window_snapshot(TopLevelWindow& window, const std::string& png_path)
{
    // False when Qt cannot write the PNG to png_path.
    return snapshot_window(window).save(QString::fromStdString(png_path), "PNG");
}

} // namespace yejian::platform
