#pragma once
// Our texts are std::string holding UTF-8; Qt's are QString.
//
// Text that is not the program's own (file names, board titles, the service's words inside a
// row's sentence) must reach Qt as plain text. Qt takes a tooltip, a message box's text or a
// QLabel's text for rich text when it merely looks like HTML (Qt::mightBeRichText), and rich
// text loads what an <img src=…> names: a named pipe there hangs the window. Controls whose
// text Qt never reads as HTML (list cells, buttons, edit boxes, drop-down lists, our Label)
// take to_qstring; a tooltip takes plain_tooltip; a message box is set to Qt::PlainText.

#include <QString>

#include <string_view>

namespace yejian::platform {

inline QString to_qstring(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A tooltip that shows `utf8` as it is, characters such as '<' and '&' included. A text Qt
// would not take for HTML goes unchanged (every tooltip of the program's own); one it would is
// escaped into HTML that shows it literally, line breaks and runs of blanks kept.
QString plain_tooltip(std::string_view utf8);

// What a tooltip text shows, as Qt decides it: the text itself, or the words of the HTML it
// is taken for. For tests and for reading a tooltip back.
QString tooltip_as_shown(const QString& tooltip);

} // namespace yejian::platform
