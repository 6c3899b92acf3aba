#pragma once
// A report list: fixed columns with headers, rows that are only ever appended, and a 64-bit
// value carried by every row (board ids pass 2^31).
//
// Look: headers shown but not clickable and no sorting, full-row selection, grid lines, a
// sunken edge, several rows selectable, the selection still shown when the list loses the
// focus, black text on white; no check boxes, no images, no editing in place.

#include "platform/qt/control_place.h"

#include <QTableWidget>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yejian::platform {

// One row to append: its texts column by column (missing ones empty, extra ones ignored) and
// its value. The texts are read during the call only.
struct ReportRowTexts {
    std::vector<std::string_view> cells;
    std::int64_t value = 0;
};

struct ReportColumn {
    std::string header;
    int width = 0; // 0 is kept: the column is there but takes no room until widened
};

class ReportList : public QTableWidget {
    Q_OBJECT
public:
    ReportList(QWidget* window, const char* form_name, ControlPlace place,
               const std::vector<ReportColumn>& columns);

    // Appends a row whose first cell holds first_cell and whose value is row_value; returns
    // the new row's index (rows count from 0).
    int append_row(std::string_view first_cell, std::int64_t row_value);
    // Appends the rows in order, all in one step: thousands at once are an ordinary import, and
    // the table and its view are told of the new rows once, not once a row or a cell. The
    // index of the first new row.
    int append_rows(const std::vector<ReportRowTexts>& rows);
    int row_count() const { return rowCount(); }
    // The empty text, or 0 for the value, for a row or column that does not exist.
    std::string cell_text(int row, int column) const;
    std::int64_t row_value(int row) const;
    // Does nothing for a row or column that does not exist.
    void set_cell_text(int row, int column, std::string_view text);
    // The text shown when the pointer rests on a cell, as it is (never read as HTML); empty
    // shows none. cell_tooltip gives back the text that was set.
    void set_cell_tooltip(int row, int column, std::string_view text);
    std::string cell_tooltip(int row, int column) const;

    // While accepted, local files and folders dropped on the list arrive as files_dropped;
    // anything else dragged over it is refused. Off until turned on.
    void set_accepts_file_drops(bool accepts);
    bool accepts_file_drops() const { return accepts_file_drops_; }

    // The indexes of the rows selected now, in list order.
    std::vector<int> selected_rows() const;

signals:
    // Full local paths, in the order they were dropped.
    void files_dropped(const std::vector<std::string>& paths);

protected:
    // A right click leaves the selection as it is: a menu on the list acts on the rows the
    // user selected, or on all of them when none is.
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool takes(const QMimeData* data) const;

    bool accepts_file_drops_ = false;
};

} // namespace yejian::platform
