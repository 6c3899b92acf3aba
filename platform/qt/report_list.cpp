/*
 * Builds a read-only table of fixed columns on QTableWidget, whose cells are ReportCell items and
 * whose rows each carry a 64-bit value in their first cell under row_value_role. Rows arrive
 * through append_rows, which fills every new cell with model signals blocked and then announces
 * the whole block with one dataChanged; append_row is a one-row call of it. Lookups by row and
 * column give empty text or 0 where no item exists. A tooltip is stored twice: the escaped form Qt
 * shows, and the text as given, which cell_tooltip reads back. Drag enter, drag move and drop all
 * ask takes(), and an accepted drop ends as files_dropped.
 */
#include "platform/qt/report_list.h"

#include "platform/qt/qt_text.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace yejian::platform {
namespace {

// The first cell of each row keeps the row's 64-bit value under this role as a qlonglong; cells of
// other columns never hold it.
constexpr int row_value_role = Qt::UserRole;
// A tooltip's own text; the tooltip role holds it made safe for Qt (plain_tooltip).
constexpr int tooltip_text_role = Qt::UserRole + 1;
// Serves as the header's default alignment and as ReportCell's answer for a cell with no alignment
// of its own, so headers and cells line up.
constexpr Qt::Alignment left_aligned = Qt::AlignLeft | Qt::AlignVCenter;

// A cell whose text sits left and centred vertically unless told otherwise. The alignment is
// answered, not stored: a value stored in each of tens of thousands of cells costs a third of
// the time an import takes.
class ReportCell final : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;

    // Only an unset alignment is answered; a cell given its own alignment keeps it, because the
    // base data is then valid.
    QVariant data(int role) const override
    {
        QVariant value = QTableWidgetItem::data(role);
        if (role == Qt::TextAlignmentRole && !value.isValid())
            return QVariant::fromValue(int(left_aligned));
        return value;
    }
    // Overridden so that a copy stays a ReportCell and keeps answering the alignment; the base
    // clone would make a plain item.
    QTableWidgetItem* clone() const override { return new ReportCell(*this); }
};

QTableWidgetItem* new_cell(const QString& text)
{
    auto* cell = new ReportCell(text);
    // Without Qt::ItemIsEditable no cell can be edited, whatever edit triggers are set.
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}

// Converts once per call; append_rows uses the QString overload instead so that equal texts share
// one converted string.
QTableWidgetItem* new_cell(std::string_view text) { return new_cell(to_qstring(text)); }

} // namespace

ReportList::ReportList(QWidget* window, const char* form_name, ControlPlace place,
                       const std::vector<ReportColumn>& columns)
    : QTableWidget(window)
{
    place_control(*this, form_name, place);

    // The loop below indexes columns by this count, so every ReportColumn gets its header cell and
    // its width.
    setColumnCount(static_cast<int>(columns.size()));
    QHeaderView* header = horizontalHeader();
    // A minimum of 0 lets resizeSection keep a width of 0; any larger minimum would widen a
    // zero-width column.
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(left_aligned);
    for (int c = 0; c < columnCount(); ++c) {
        const ReportColumn& column = columns[static_cast<std::size_t>(c)];
        setHorizontalHeaderItem(c, new_cell(column.header));
        header->resizeSection(c, column.width);
    }
    verticalHeader()->hide();
    // Row height follows the font: the text height plus 4 px, set as the default before any row
    // exists.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    setWordWrap(false);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    // The inactive highlight colours are copied from the active ones, so the selection looks the
    // same after the list loses the focus.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    }
    setPalette(colours);
}

// Only the first text is given; append_rows fills every other column of the row with empty text.
int ReportList::append_row(std::string_view first_cell, std::int64_t row_value)
{
    return append_rows({ReportRowTexts{{first_cell}, row_value}});
}

int ReportList::append_rows(const std::vector<ReportRowTexts>& rows)
{
    // Returned for an empty batch too, so the caller gets rowCount() and no rows or signals are
    // added.
    const int first = rowCount();
    if (rows.empty())
        return first;
    // All new rows exist before any item goes in, so setItem never has to grow the table.
    setRowCount(first + static_cast<int>(rows.size()));
    // Every cell is complete before it goes in: a change to a cell already in the table tells
    // the view and everything listening, once per change. Even so, each cell put in is told
    // as a change of its own, most of what a large append costs; the new rows are told as one.
    {
        // The blocker lives until the closing brace, so the dataChanged below is emitted with
        // signals unblocked; the rows themselves were already announced by setRowCount above.
        const QSignalBlocker quiet(model());
        // A column often holds one text row after row (the board, the mark): the rows share it.
        std::vector<std::string_view> last_texts(static_cast<std::size_t>(columnCount()));
        // last_strings[k] is the converted last_texts[k]; copying a QString shares its data, so a
        // run of equal texts is converted once, e.g. "A", "A", "B" down a column is converted
        // twice, not three times.
        std::vector<QString> last_strings(last_texts.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const ReportRowTexts& row = rows[r];
            for (int c = 0; c < columnCount(); ++c) {
                const std::size_t k = static_cast<std::size_t>(c);
                // A row with fewer texts than columns gets empty text for the rest; texts beyond
                // columnCount() are never read.
                const std::string_view text = k < row.cells.size() ? row.cells[k] : std::string_view{};
                if (r == 0 || text != last_texts[k]) {
                    last_texts[k] = text;
                    last_strings[k] = to_qstring(text);
                }
                QTableWidgetItem* cell = new_cell(last_strings[k]);
                // Only column 0 carries the value, and row_value reads it from there.
                if (c == 0)
                    cell->setData(row_value_role, QVariant::fromValue<qlonglong>(row.value));
                setItem(first + static_cast<int>(r), c, cell);
            }
        }
    }
    // One signal covers the rectangle from the first new row to the last row across every column,
    // standing in for the per-cell signals that were blocked.
    emit model()->dataChanged(model()->index(first, 0), model()->index(rowCount() - 1, columnCount() - 1));
    return first;
}

std::string ReportList::cell_text(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    // toStdString gives UTF-8, matching what to_qstring read in.
    return cell ? cell->text().toStdString() : std::string{};
}

std::int64_t ReportList::row_value(int row) const
{
    const QTableWidgetItem* first = item(row, 0);
    // A missing first cell gives 0; so does a first cell without the role, since an invalid
    // QVariant converts to 0.
    return first ? first->data(row_value_role).toLongLong() : 0;
}

void ReportList::set_cell_text(int row, int column, std::string_view text)
{
    if (QTableWidgetItem* cell = item(row, column))
        cell->setText(to_qstring(text));
}

void ReportList::set_cell_tooltip(int row, int column, std::string_view text)
{
    QTableWidgetItem* cell = item(row, column);
    if (!cell)
        return;
    // The shown tooltip and the given text are kept apart because toolTip() would give back the
    // escaped HTML, not the text that was set.
    cell->setToolTip(plain_tooltip(text));
    cell->setData(tooltip_text_role, to_qstring(text));
}

std::string ReportList::cell_tooltip(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    // A cell never given a tooltip has no data under tooltip_text_role, which reads as an empty
    // string.
    return cell ? cell->data(tooltip_text_role).toString().toStdString() : std::string{};
}

void ReportList::set_accepts_file_drops(bool accepts)
{
    accepts_file_drops_ = accepts;
    // Drops land on the table's viewport, so the widget and its viewport are both switched
    // together.
    setAcceptDrops(accepts);
    viewport()->setAcceptDrops(accepts);
}

std::vector<int> ReportList::selected_rows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Sorted because the selection model lists rows in the order their ranges were selected, not
    // by index.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ReportList::mousePressEvent(QMouseEvent* event)
{
    // A right press is accepted here and never reaches QTableWidget, so neither the current row
    // nor the selection moves.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

bool ReportList::takes(const QMimeData* data) const
{
    // Refused while drops are off or no URLs are offered; otherwise one local URL among many is
    // enough.
    if (!accepts_file_drops_ || data == nullptr || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

void ReportList::dragEnterEvent(QDragEnterEvent* event)
{
    // Enter and move must both accept, or the drop stops being offered once the pointer moves.
    if (takes(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ReportList::dragMoveEvent(QDragMoveEvent* event)
{
    if (takes(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ReportList::dropEvent(QDropEvent* event)
{
    if (!takes(event->mimeData())) {
        event->ignore();
        return;
    }
    // URLs that are not local files are skipped, so paths holds only the local ones, in the order
    // the data lists them.
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    emit files_dropped(paths);
}

} // namespace yejian::platform
