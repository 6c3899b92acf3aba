/*
 * Checks how Label turns its text into lines and draws them. A CR LF pair, a lone LF and a lone CR
 * each end a line, and the stored text keeps its breaks. Lines are drawn line_pitch apart, and
 * text_extent reaches down to the last line that is not empty. rows_painted_in renders a label
 * onto a white picture and lists the pixel rows that hold the given colour. The drawing tests use
 * that list to find where glyphs actually landed. Further slots check that pressed is emitted once
 * for each left press, and check the colour, cursor and geometry setters.
 */
#include "platform/qt/label.h"
#include "platform/qt/program_font.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

using namespace yejian::platform;

namespace {

// The rows of a rendered label that hold a pixel of the given colour.
QList<int> rows_painted_in(Label& label, QColor colour)
{
    // The white fill means that only the label's own drawing changes pixels; with an exact colour
    // match, antialiased edge pixels in other shades are not counted.
    QImage picture(label.size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    label.render(&picture);
    QList<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y) == colour) {
                rows.append(y);
                // Stops at the first match, so each row is listed once and the list stays in
                // ascending order.
                break;
            }
        }
    }
    return rows;
}

} // namespace

class LabelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { apply_program_font(); }
    void lineBreaks_data();
    void lineBreaks();
    void linesAreDrawnOneFontSizeApart();
    void textExtentCoversTheDrawnLines();
    void reportsEachLeftPress();
    void colourAndCursor();
};

void LabelTest::lineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // CR LF counts as one break, not two, and a break at the very end still leaves a final empty
    // line.
    QTest::newRow("CR LF") << "a\r\n\r\nb\r\n" << QStringList{"a", "", "b", ""};
    QTest::newRow("lone LF and CR") << "a\nb\rc" << QStringList{"a", "b", "c"};
    QTest::newRow("one line") << "感谢" << QStringList{"感谢"};
    // Empty text gives one empty line, not an empty list.
    QTest::newRow("empty") << "" << QStringList{""};
}

void LabelTest::lineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const std::string utf8 = text.toStdString();
    Label label(nullptr, "标签1", {0, 0, 100, 40}, utf8, Qt::black);
    QCOMPARE(label.lines(), lines);
    QCOMPARE(label.get_text(), utf8); // the text is kept as given, line breaks and all
}

void LabelTest::linesAreDrawnOneFontSizeApart()
{
    const QColor red(255, 0, 0);
    Label label(nullptr, "标签3", {0, 0, 120, 60}, "\r\n\r\n叶笺", red);
    QCOMPARE(label.line_pitch(), program_font_pixel_size);
    // The text starts with two empty lines, so every red pixel belongs to its third line.
    const QList<int> rows = rows_painted_in(label, red);
    QVERIFY(!rows.isEmpty());
    // Line 2 starts 24 px down and its glyphs stay within one font height of that.
    QVERIFY2(rows.first() >= 2 * 12, qPrintable(QString::number(rows.first())));
    QVERIFY2(rows.last() < 2 * 12 + label.fontMetrics().height(),
             qPrintable(QString::number(rows.last())));
}

void LabelTest::textExtentCoversTheDrawnLines()
{
    Label label(nullptr, "标签1", {0, 0, 200, 80}, "账  号：\r\n\r\n\r\n密  码：", Qt::black);
    const QSize extent = label.text_extent();
    // Four lines, two of them empty: the height runs from the top of the first line to the bottom
    // of the fourth.
    QCOMPARE(extent.height(), 3 * 12 + label.fontMetrics().height());
    // The widest line sets the width; the two lines with text have the same characters apart from
    // 账号 against 密码.
    QCOMPARE(extent.width(), label.fontMetrics().horizontalAdvance(QStringLiteral("账  号：")));
    const QList<int> rows = rows_painted_in(label, Qt::black);
    QVERIFY(!rows.isEmpty());
    // The last painted row must fall inside the extent, or the extent would cut off drawn text.
    QVERIFY(rows.last() < extent.height());
    // Trailing empty lines take no room.
    label.set_text("a\r\n\r\n");
    QCOMPARE(label.text_extent().height(), label.fontMetrics().height());
}

void LabelTest::reportsEachLeftPress()
{
    Label label(nullptr, "标签4", {0, 0, 100, 40}, "点此", Qt::black);
    QSignalSpy presses(&label, &Label::pressed);
    // A press is counted as soon as it happens; the release after it adds nothing.
    QTest::mousePress(&label, Qt::LeftButton);
    QTest::mouseRelease(&label, Qt::LeftButton);
    QCOMPARE(presses.count(), 1);
    // A second press with no release before it is still counted.
    QTest::mousePress(&label, Qt::LeftButton);
    QCOMPARE(presses.count(), 2);
    // Only the left button counts, so a right press leaves the count at two.
    QTest::mousePress(&label, Qt::RightButton);
    QCOMPARE(presses.count(), 2);
}

void LabelTest::colourAndCursor()
{
    Label label(nullptr, "标签4", {36, 123, 232, 40}, "x", QColor(0, 0, 128));
    QCOMPARE(label.objectName(), QStringLiteral("标签4"));
    QCOMPARE(label.geometry(), QRect(36, 123, 232, 40));
    QCOMPARE(label.text_colour(), QColor(0, 0, 128));
    // The hand cursor appears only after show_hand_cursor is called.
    QVERIFY(label.cursor().shape() != Qt::PointingHandCursor);
    label.show_hand_cursor();
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    label.set_text_colour(Qt::red);
    // The new colour is checked in the palette's WindowText role, in the Inactive group.
    QCOMPARE(label.palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::red));
}

QTEST_MAIN(LabelTest)
#include "label_test.moc"
