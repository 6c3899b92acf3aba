// Board titles are drawn with real glyphs in the program font: Chinese from the program's CJK
// font, emoji from whatever installed font has them (fontconfig's fallback; the package
// depends on fonts-noto-color-emoji for it). A character no installed font has is drawn as
// glyph 0, the missing-glyph box, which is what these tests look for.

#include "platform/qt/drop_down_list.h"
#include "platform/qt/program_font.h"

#include <QApplication>
#include <QGlyphRun>
#include <QImage>
#include <QPixmap>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

using namespace yejian::platform;

namespace {

// A code point of a private-use plane that no font on the system draws.
const QString no_font_has = QString::fromUcs4(U"\U0010FFFD");

// For every glyph of text that the font, with its fallbacks, draws as the missing-glyph box:
// the family of the font that was asked last for it.
QStringList boxes(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList boxed;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                boxed << run.rawFont().familyName();
    return boxed;
}

// The board list as the Upload window places it, showing title.
QImage drawn_board_list(const QString& title)
{
    DropDownList list(nullptr, "组合框1", {14, 36, 240, 25});
    list.add_item(title.toStdString(), 1);
    list.select_item(0);
    return list.grab().toImage();
}

} // namespace

class ProgramFontTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { apply_program_font(); }
    void theProgramFontIsTheCjkFont();
    void aCharacterNoFontHasIsSeenAsTheBox();
    void everyCharacterOfABoardTitleHasAGlyph_data();
    void everyCharacterOfABoardTitleHasAGlyph();
    void theBoardListDrawsTheEmojiNotTheBox();
};

void ProgramFontTest::theProgramFontIsTheCjkFont()
{
    const QFontInfo used(QApplication::font());
    QCOMPARE(used.family(), QString::fromLatin1(program_font_family));
    QCOMPARE(used.pixelSize(), program_font_pixel_size);
    // Turning fallback off would leave every emoji a box.
    QVERIFY(!(QApplication::font().styleStrategy() & QFont::NoFontMerging));
}

// The check below would pass vacuously if a missing glyph were not glyph 0.
void ProgramFontTest::aCharacterNoFontHasIsSeenAsTheBox()
{
    QCOMPARE(boxes(QStringLiteral("美食 ") + no_font_has, QApplication::font()).size(), 1);
}

void ProgramFontTest::everyCharacterOfABoardTitleHasAGlyph_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("Chinese") << QStringLiteral("插画参考");
    QTest::newRow("Chinese and an emoji") << QStringLiteral("美食 🍜");
    QTest::newRow("emoji only") << QStringLiteral("🌌🐱");
    QTest::newRow("emoji with a skin tone") << QStringLiteral("手工 👍🏽");
    QTest::newRow("emoji joined into one picture") << QStringLiteral("家 👨‍👩‍👧");
    QTest::newRow("flag") << QStringLiteral("旅行 🇨🇳");
    QTest::newRow("Latin, digits and punctuation") << QStringLiteral("Photos 2024 (best!) & more");
    QTest::newRow("long title")
        << QStringLiteral("这是一个非常非常长的画板名字，用来看看下拉列表怎么画它 🍜🍣🍰 and some English too");
}

void ProgramFontTest::everyCharacterOfABoardTitleHasAGlyph()
{
    QFETCH(QString, title);
    DropDownList list(nullptr, "组合框1", {14, 36, 240, 25});
    QStringList boxed = boxes(title, list.font());
    if (!boxed.isEmpty()) {
        const qsizetype count = boxed.size();
        boxed.removeDuplicates();
        QFAIL(qPrintable(QStringLiteral("%1 character(s) drawn as the missing-glyph box of %2; is "
                                        "fonts-noto-color-emoji installed?")
                             .arg(count)
                             .arg(boxed.join(QStringLiteral(", ")))));
    }
}

// What reaches the screen: the closed list showing "美食 🍜" must not look the same as the list
// showing the box in the emoji's place.
void ProgramFontTest::theBoardListDrawsTheEmojiNotTheBox()
{
    const QImage with_emoji = drawn_board_list(QStringLiteral("美食 🍜"));
    const QImage with_box = drawn_board_list(QStringLiteral("美食 ") + no_font_has);
    QVERIFY(!with_emoji.isNull());
    QCOMPARE(with_emoji.size(), with_box.size());
    QVERIFY2(with_emoji != with_box, "the emoji is drawn as the missing-glyph box");
}

QTEST_MAIN(ProgramFontTest)
#include "program_font_test.moc"
