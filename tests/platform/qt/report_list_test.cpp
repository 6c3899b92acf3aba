#include "platform/qt/qt_text.h"
#include "platform/qt/report_list.h"

#include <QHeaderView>
#include <QTextDocument>
#include <QtTest>

#include <cstdint>
#include <memory>

using namespace yejian::platform;

namespace {

std::unique_ptr<ReportList> file_list()
{
    return std::make_unique<ReportList>(
        nullptr, "超级列表框1", ControlPlace{14, 144, 242, 136},
        std::vector<ReportColumn>{{"序号", 50}, {"分类", 120}, {"文件名", 0}, {"状态", 50}});
}

} // namespace

class ReportListTest : public QObject {
    Q_OBJECT
private slots:
    void columnsHaveHeadersWidthsAndLeftAlignment();
    void rowsAreAppendedWithSixtyFourBitValues();
    void cellsAreReadAndSet();
    void tooltipsShowOutsideTextLiterally();
    void manyRowsGoInAtOnceAfterTheExistingOnes();
    void missingRowsAndColumnsGiveEmptyResults();
    void lookOfAReportList();
    void aRightClickLeavesTheSelectionAndALeftClickSelects();
    void aTooltipThatLooksLikeMarkupShowsAsItsText();
};

void ReportListTest::columnsHaveHeadersWidthsAndLeftAlignment()
{
    auto list = file_list();
    QCOMPARE(list->objectName(), QStringLiteral("超级列表框1"));
    QCOMPARE(list->geometry(), QRect(14, 144, 242, 136));
    QCOMPARE(list->columnCount(), 4);
    const QStringList headers{"序号", "分类", "文件名", "状态"};
    const QList<int> widths{50, 120, 0, 50};
    QHeaderView* header = list->horizontalHeader();
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(list->horizontalHeaderItem(c)->text(), headers[c]);
        QCOMPARE(header->sectionSize(c), widths[c]);
        QVERIFY(list->horizontalHeaderItem(c)->textAlignment() & Qt::AlignLeft);
    }
    // The zero-width column is there, not hidden: the user can widen it.
    QVERIFY(!header->isSectionHidden(2));
    QCOMPARE(header->sectionResizeMode(2), QHeaderView::Interactive);
}

void ReportListTest::rowsAreAppendedWithSixtyFourBitValues()
{
    auto list = file_list();
    const std::int64_t big_id = (std::int64_t{1} << 32) + 123;
    QCOMPARE(list->append_row("1", big_id), 0);
    QCOMPARE(list->append_row("2", -1), 1);
    QCOMPARE(list->append_row("1", 7), 2);
    QCOMPARE(list->row_count(), 3);
    QCOMPARE(list->row_value(0), big_id);
    QCOMPARE(list->row_value(1), std::int64_t{-1});
    QCOMPARE(list->cell_text(2, 0), std::string("1"));
    QCOMPARE(list->cell_text(2, 1), std::string()); // the other cells start empty
}

void ReportListTest::cellsAreReadAndSet()
{
    auto list = file_list();
    const int row = list->append_row("1", 42);
    list->set_cell_text(row, 1, "风景");
    list->set_cell_text(row, 2, "/home/u/图片/a b.jpg");
    list->set_cell_text(row, 3, "－");
    list->set_cell_text(row, 3, "√");
    QCOMPARE(list->cell_text(row, 1), std::string("风景"));
    QCOMPARE(list->cell_text(row, 2), std::string("/home/u/图片/a b.jpg"));
    QCOMPARE(list->cell_text(row, 3), std::string("√"));
    // Setting the first cell keeps the row's value.
    list->set_cell_text(row, 0, "9");
    QCOMPARE(list->row_value(row), std::int64_t{42});
    QVERIFY(list->item(row, 3)->textAlignment() & Qt::AlignLeft);
}

// A sentence with the service's words in it reaches the tooltip as text: an <img> there would
// be loaded (a named pipe hangs the window), a <b> would turn bold. The program's own
// tooltips go to Qt exactly as they are.
void ReportListTest::tooltipsShowOutsideTextLiterally()
{
    auto list = file_list();
    const int row = list->append_row("1", 1);
    const std::string outside[] = {
        "上传被服务器拒绝：<img src=/some/fifo>（HTTP 400）",
        "<b>粗体</b> &amp; <i>斜体</i>",
        "<img src=/x>\n第二行  两个空格",
        "&lt;b&gt; 看起来已转义",
    };
    for (const std::string& text : outside) {
        list->set_cell_tooltip(row, 3, text);
        const QString tooltip = list->item(row, 3)->toolTip();
        QCOMPARE(tooltip_as_shown(tooltip), to_qstring(text));
        QVERIFY(!tooltip.contains(QStringLiteral("<img")));
        QCOMPARE(list->cell_tooltip(row, 3), text);
    }
    const std::string own = "这个文件已由另一个程序接手上传，这里不再发送。\n正在等待网络恢复 (Couldn't connect to server)";
    list->set_cell_tooltip(row, 3, own);
    QCOMPARE(list->item(row, 3)->toolTip(), to_qstring(own));
    QCOMPARE(plain_tooltip("已完成 0 / 2（√ 0，× 0）"), QStringLiteral("已完成 0 / 2（√ 0，× 0）"));
    // Cells show their text as it is (a list cell is never read as HTML).
    list->set_cell_text(row, 2, "/p/<b>x</b>.jpg");
    QCOMPARE(list->item(row, 2)->text(), QStringLiteral("/p/<b>x</b>.jpg"));
}

void ReportListTest::manyRowsGoInAtOnceAfterTheExistingOnes()
{
    auto list = file_list();
    list->append_row("1", 5);
    const std::string path = "/home/u/图片/a.jpg";
    QSignalSpy changed(list->model(), &QAbstractItemModel::dataChanged);
    const int first = list->append_rows({{{"1", "风景", path, "－"}, 2001},
                                         {{"2"}, -7},
                                         {{"3", "a", "b", "c", "beyond the last column"}, std::int64_t{1} << 40},
                                         {{"4", "a", path, "c"}, 9}});
    QCOMPARE(first, 1);
    QCOMPARE(list->row_count(), 5);
    // The view hears of the new rows once, all of them.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), list->model()->index(1, 0));
    QCOMPARE(changed[0][1].toModelIndex(), list->model()->index(4, 3));
    QCOMPARE(list->cell_text(1, 2), path);
    QCOMPARE(list->cell_text(1, 3), std::string("－"));
    QCOMPARE(list->row_value(1), std::int64_t{2001});
    QCOMPARE(list->cell_text(2, 1), std::string()); // missing texts leave their cells empty
    QCOMPARE(list->row_value(2), std::int64_t{-7});
    QCOMPARE(list->cell_text(3, 3), std::string("c"));
    QCOMPARE(list->row_value(3), std::int64_t{1} << 40);
    // A text like the row's above is the same text, and stays its own cell's.
    QCOMPARE(list->cell_text(4, 1), std::string("a"));
    QCOMPARE(list->cell_text(4, 2), path);
    list->set_cell_text(4, 3, "d");
    QCOMPARE(list->cell_text(3, 3), std::string("c"));
    QVERIFY(list->item(3, 2)->textAlignment() & Qt::AlignLeft);
    const qsizetype told = changed.count();
    QCOMPARE(list->append_rows({}), 5);
    QCOMPARE(list->row_count(), 5);
    QCOMPARE(changed.count(), told);
}

void ReportListTest::missingRowsAndColumnsGiveEmptyResults()
{
    auto list = file_list();
    list->append_row("1", 5);
    QCOMPARE(list->cell_text(1, 0), std::string());
    QCOMPARE(list->cell_text(-1, 0), std::string());
    QCOMPARE(list->cell_text(0, 4), std::string());
    QCOMPARE(list->row_value(3), std::int64_t{0});
    list->set_cell_text(5, 3, "×"); // ignored
    list->set_cell_text(0, -1, "×");
    QCOMPARE(list->row_count(), 1);
    QCOMPARE(list->cell_text(0, 0), std::string("1"));
}

void ReportListTest::lookOfAReportList()
{
    auto list = file_list();
    list->append_row("1", 1);
    list->append_row("2", 2);
    QVERIFY(!list->horizontalHeader()->isHidden());
    QVERIFY(!list->horizontalHeader()->sectionsClickable());
    QVERIFY(!list->isSortingEnabled());
    QVERIFY(list->verticalHeader()->isHidden());
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(list->showGrid());
    QCOMPARE(list->frameShadow(), QFrame::Sunken);
    const Qt::ItemFlags flags = list->item(0, 1)->flags();
    QVERIFY(!(flags & Qt::ItemIsEditable));
    QVERIFY(!(flags & Qt::ItemIsUserCheckable));
    // The selection stays visible without the focus.
    const QPalette colours = list->palette();
    QCOMPARE(colours.color(QPalette::Inactive, QPalette::Highlight),
             colours.color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(colours.color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(colours.color(QPalette::Text), QColor(Qt::black));
    // Several rows at once.
    list->selectRow(0);
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 2);
}

void ReportListTest::aRightClickLeavesTheSelectionAndALeftClickSelects()
{
    auto list = file_list();
    list->show();
    list->append_row("1", 1);
    list->append_row("2", 2);
    const QPoint on_row_1 = list->visualItemRect(list->item(1, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, on_row_1);
    QVERIFY(list->selected_rows().empty()); // a menu then acts on every row
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, on_row_1);
    QCOMPARE(list->selected_rows(), std::vector<int>{1});
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->visualItemRect(list->item(0, 0)).center());
    QCOMPARE(list->selected_rows(), std::vector<int>{1});
}

// A service's message may hold markup; the tip shows it as the text it is, and a rendering of
// the tip (as Qt renders rich tooltips) names no image to load.
void ReportListTest::aTooltipThatLooksLikeMarkupShowsAsItsText()
{
    auto list = file_list();
    list->append_row("1", 1);
    for (const std::string text : {"上传被服务器拒绝：<img src=/dev/zero><b>x</b>（HTTP 200）", "<b>x</b>\n第二行", "plain & simple"}) {
        list->set_cell_tooltip(0, 3, text);
        // What Qt is handed to show, not the text the list keeps for the window's own use.
        const QString tip = list->item(0, 3)->toolTip();
        QVERIFY(!tip.isEmpty());
        QCOMPARE(list->cell_tooltip(0, 3), text);
        QTextDocument shown;
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        QCOMPARE(shown.toPlainText(), QString::fromStdString(text));
        QVERIFY2(!shown.toHtml().contains("<img"), qPrintable(shown.toHtml()));
    }
}

QTEST_MAIN(ReportListTest)
#include "report_list_test.moc"
