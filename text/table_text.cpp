/*
 * Turns rows of fields into CSV or tab-separated text, and reads CSV text back into rows. Both
 * writers pass every field through spreadsheet_safe first. csv_document puts a byte-order mark in
 * front of the csv_record texts, and read_csv skips that mark before it scans the bytes with a
 * two-flag state machine. Writing and then reading does not give back the original fields when an
 * apostrophe was added.
 */
#include "text/table_text.h"

namespace yejian::text {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

} // namespace

std::string spreadsheet_safe(std::string_view field)
{
    // A field that starts with one of these bytes gets an apostrophe: "=SUM(A1)" becomes
    // "'=SUM(A1)" and "-5" becomes "'-5". An empty field is checked for emptiness first, so it
    // stays empty.
    if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
        return "'" + std::string(field);
    return std::string(field);
}

std::string csv_record(const TableRow& fields)
{
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            record += ',';
        const std::string field = spreadsheet_safe(fields[i]);
        // Only a comma, quote, CR or LF calls for quoting, so "a b" goes out bare and "a,b" goes
        // out as "\"a,b\"".
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            record += field;
            continue;
        }
        record += '"';
        // Each quote is doubled, so he said "x" goes out as "he said ""x""" inside its own
        // enclosing quotes.
        for (char c : field) {
            if (c == '"')
                record += '"';
            record += c;
        }
        record += '"';
    }
    // An empty row writes a bare CR LF, and read_csv reads that back as a row with one empty
    // field.
    record += "\r\n";
    return record;
}

std::string csv_document(const std::vector<TableRow>& rows)
{
    // The mark is written even for no rows, so an empty table gives a three-byte document.
    std::string document(byte_order_mark);
    for (const TableRow& row : rows)
        document += csv_record(row);
    return document;
}

std::vector<TableRow> read_csv(std::string_view document)
{
    if (document.starts_with(byte_order_mark))
        document.remove_prefix(byte_order_mark.size());
    std::vector<TableRow> rows;
    TableRow row;
    std::string field;
    // quoted means the scan is inside quotes. field_started tells a quote that opens a field apart
    // from a quote met after other characters, which is kept as a plain character (a"b stays a"b).
    bool quoted = false;
    bool field_started = false;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const char c = document[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < document.size() && document[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == '"' && !field_started) {
            quoted = true;
            field_started = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            field_started = false;
        } else if (c == '\r' || c == '\n') {
            // CR LF counts as one line end, and a lone CR or LF also ends a record.
            if (c == '\r' && i + 1 < document.size() && document[i + 1] == '\n')
                ++i;
            row.push_back(std::move(field));
            rows.push_back(std::move(row));
            row.clear();
            field.clear();
            field_started = false;
        } else {
            field += c;
            field_started = true;
        }
    }
    // Text with no final line end still gives its last record. After a final CR LF the row is
    // empty and field_started is false, so no extra empty row is added. A trailing comma still
    // adds its empty last field.
    if (field_started || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string tab_separated(const std::vector<TableRow>& rows)
{
    std::string text;
    for (const TableRow& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += '\t';
            // Replacement comes after spreadsheet_safe, so a field "\tx" becomes "' x".
            for (char c : spreadsheet_safe(row[i]))
                text += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
        }
        text += '\n';
    }
    return text;
}

} // namespace yejian::text
