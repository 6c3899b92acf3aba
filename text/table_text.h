#pragma once
// Rows of fields as text for other programs: CSV as RFC 4180 writes it (for files a spreadsheet
// opens), and tab-separated lines (for the clipboard, where spreadsheets paste one field per
// cell).
//
// Both forms carry file names and the service's words, which a spreadsheet would take for a
// formula when they start with '=', '+', '-' or '@' (or a tab or CR, which some programs skip
// before looking): such a field gets a leading apostrophe, which spreadsheets show as text and
// do not evaluate. The apostrophe stays in the field's text for any other reader.

#include <string>
#include <string_view>
#include <vector>

namespace yejian::text {

using TableRow = std::vector<std::string>;

// The field as written into a table: with a leading apostrophe when it would start a formula.
std::string spreadsheet_safe(std::string_view field);

// One CSV record ending in CR LF, each field spreadsheet_safe. A field holding a comma, a double quote, CR or LF is enclosed
// in double quotes, each double quote inside doubled; other fields go as they are.
std::string csv_record(const TableRow& fields);

// A whole CSV document: a UTF-8 byte-order mark (so spreadsheet programs read the Chinese as
// UTF-8), then one record per row.
std::string csv_document(const std::vector<TableRow>& rows);

// The records of a CSV document (RFC 4180, a leading byte-order mark skipped). A quote that is
// never closed takes the rest of the text into its field.
std::vector<TableRow> read_csv(std::string_view document);

// One line per row, fields (spreadsheet_safe) joined by tabs, lines ending in LF. A tab, CR or LF inside a field
// would start another cell or row, so each becomes a blank.
std::string tab_separated(const std::vector<TableRow>& rows);

} // namespace yejian::text
