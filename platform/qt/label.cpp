/*
 * Draws the text itself instead of using QLabel. set_text keeps the original bytes for get_text
 * and splits a normalised copy into lines_. paintEvent draws those lines one line_pitch apart, and
 * text_extent measures them. The colour lives in the palette's WindowText role, so text_colour
 * reads back what set_text_colour stored.
 */
#include "platform/qt/label.h"

#include "platform/qt/qt_text.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace yejian::platform {

Label::Label(QWidget* window, const char* form_name, ControlPlace place, std::string_view text,
             QColor text_colour)
    : QWidget(window)
{
    place_control(*this, form_name, place);
    set_text_colour(text_colour);
    set_text(text);
}

void Label::set_text(std::string_view text)
{
    text_.assign(text);
    QString lines = to_qstring(text);
    // CR LF must go first: replacing lone CRs first would turn "a\r\nb" into "a\n\nb", adding an
    // empty line.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // split keeps empty parts, so "a\n" gives two lines, the second one empty.
    lines_ = lines.split(QLatin1Char('\n'));
    update();
}

QColor Label::text_colour() const
{
    return palette().color(QPalette::WindowText);
}

void Label::set_text_colour(QColor colour)
{
    QPalette colours = palette();
    // All three groups get the colour, so it stays the same when the window is inactive or the
    // label is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::WindowText, colour);
    setPalette(colours);
}

void Label::show_hand_cursor()
{
    setCursor(Qt::PointingHandCursor);
}

int Label::line_pitch() const
{
    const int pixel_size = font().pixelSize();
    // A font sized in points reports pixelSize -1; then the metrics height is used as the pitch.
    return pixel_size > 0 ? pixel_size : fontMetrics().height();
}

QSize Label::text_extent() const
{
    const QFontMetrics metrics = fontMetrics();
    int width = 0;
    int last_drawn = -1; // empty lines take room but draw nothing
    for (int i = 0; i < lines_.size(); ++i) {
        width = std::max(width, metrics.horizontalAdvance(lines_[i]));
        if (!lines_[i].isEmpty())
            last_drawn = i;
    }
    // With pitch 12 and metrics height 14, the lines "a", "b", "" give last_drawn 1 and a height
    // of 1*12+14 = 26; the trailing empty line adds nothing.
    const int height = last_drawn < 0 ? 0 : last_drawn * line_pitch() + metrics.height();
    return {width, height};
}

void Label::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(text_colour());
    // Each line's box is the full font height while lines start line_pitch apart, so with 12 and
    // 14 neighbouring boxes overlap by 2 px.
    const int line_height = fontMetrics().height();
    for (int i = 0; i < lines_.size(); ++i) {
        painter.drawText(QRect(0, i * line_pitch(), width(), line_height),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, lines_[i]);
    }
}

void Label::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit pressed();
    // Passed on so QWidget's default handling of the press still happens.
    QWidget::mousePressEvent(event);
}

} // namespace yejian::platform
