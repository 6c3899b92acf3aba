#include "platform/qt/program_font.h"

#include <QApplication>
#include <QFont>

namespace yejian::platform {

void apply_program_font()
{
    QFont font(QString::fromLatin1(program_font_family));
    font.setPixelSize(program_font_pixel_size);
    // Without the font installed, fall back to any sans-serif face that has CJK glyphs.
    font.setStyleHint(QFont::SansSerif);
    // Characters the font lacks, emoji in board titles above all, are drawn from whichever
    // installed font has them (fontconfig's fallback, which must stay on: no NoFontMerging).
    // The package depends on fonts-noto-color-emoji for them; without any emoji font they are
    // the missing-glyph box.
    QApplication::setFont(font);
}

} // namespace yejian::platform
