// CSV written from fuzzed fields reads back as exactly those fields (a field that would start a
// formula with its apostrophe), and the tab-separated form has one line per row and one cell
// per field whatever the fields hold.

#include "tests/fuzz/fuzz_check.h"
#include "text/table_text.h"

#include <algorithm>

using namespace yejian;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Rows are cut at 0x1E, fields at the usual separator.
    std::vector<text::TableRow> rows;
    text::TableRow row;
    std::string field;
    for (char c : fuzz::as_text(data, size)) {
        if (c == '\x1E') {
            row.push_back(std::move(field));
            rows.push_back(std::move(row));
            row.clear();
            field.clear();
        } else if (c == fuzz::part_separator) {
            row.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    row.push_back(std::move(field));
    rows.push_back(std::move(row));

    // Back exactly as written, but for the apostrophe before a field that would start a formula.
    std::vector<text::TableRow> safe = rows;
    for (auto& r : safe)
        for (auto& f : r)
            f = text::spreadsheet_safe(f);
    FUZZ_CHECK(text::read_csv(text::csv_document(rows)) == safe);
    const std::string tabbed = text::tab_separated(rows);
    FUZZ_CHECK(static_cast<std::size_t>(std::count(tabbed.begin(), tabbed.end(), '\n')) == rows.size());
    std::size_t tabs = 0;
    for (const auto& r : rows)
        tabs += r.size() - 1;
    FUZZ_CHECK(static_cast<std::size_t>(std::count(tabbed.begin(), tabbed.end(), '\t')) == tabs);
    return 0;
}
