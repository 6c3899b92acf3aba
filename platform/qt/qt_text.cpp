#include "platform/qt/qt_text.h"

#include <QTextDocument>

namespace yejian::platform {

QString plain_tooltip(std::string_view utf8)
{
    const QString text = to_qstring(utf8);
    if (!Qt::mightBeRichText(text))
        return text;
    // WhiteSpacePre: a sentence is shown on its lines, blanks as they are, as a plain tooltip is.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString tooltip_as_shown(const QString& tooltip)
{
    if (!Qt::mightBeRichText(tooltip))
        return tooltip;
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

} // namespace yejian::platform
