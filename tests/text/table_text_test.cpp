// CSV and tab-separated rows: what a spreadsheet reads back is exactly what was written, for
// file names with commas, quotes, line breaks and Chinese.

#include "text/table_text.h"

#include <gtest/gtest.h>

using namespace yejian::text;

TEST(TableText, CsvQuotesOnlyWhatNeedsItAndDoublesQuotes)
{
    EXPECT_EQ(csv_record({"1", "风景", "/p/a.jpg", "√"}), "1,风景,/p/a.jpg,√\r\n");
    EXPECT_EQ(csv_record({"a,b", "say \"hi\"", "two\nlines", "cr\r", ""}),
              "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\",\r\n");
    EXPECT_EQ(csv_document({{"x"}}), "\xEF\xBB\xBFx\r\n");
}

TEST(TableText, CsvRoundTripsAwkwardFields)
{
    const std::vector<TableRow> rows = {
        {"序号", "分类", "文件名", "状态", "pin 地址", "原因"},
        {"1", "美食 🍜", "/p/a,b \"c\".jpg", "×", "", "上传被服务器拒绝：\"x\"（HTTP 400）"},
        {"2", "", "/p/two\r\nlines\n.jpg", "√", "http://yejian.example/pins/5/", ""},
        {"3", ",", "\"", "\"\"", "\r", "\n"},
        {""},
    };
    std::vector<TableRow> expected = rows;
    expected[3][4] = "'\r"; // a field that starts with CR is kept from a spreadsheet's formula
    EXPECT_EQ(read_csv(csv_document(rows)), expected);
}

TEST(TableText, ReadingToleratesWhatOtherWritersDo)
{
    EXPECT_EQ(read_csv("a,b\nc,d"), (std::vector<TableRow>{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(read_csv(""), std::vector<TableRow>{});
    EXPECT_EQ(read_csv("\"open"), (std::vector<TableRow>{{"open"}})); // never closed
    EXPECT_EQ(read_csv("x\"y,z"), (std::vector<TableRow>{{"x\"y", "z"}}));
}

TEST(TableText, TabSeparatedLinesKeepOneCellPerField)
{
    EXPECT_EQ(tab_separated({{"序号", "文件名"}, {"1", "/p/a\tb\r\nc.jpg"}}), "序号\t文件名\n1\t/p/a b  c.jpg\n");
}

// A name or a service sentence that a spreadsheet would run as a formula is written as text.
TEST(TableText, FieldsThatWouldStartAFormulaGetAnApostrophe)
{
    struct Case {
        std::string field;
        std::string cell; // as a spreadsheet reads it back from the CSV
    };
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "'\r=1"},
        {"a=1", "a=1"}, // only the first character counts
        {"'quoted", "'quoted"},
        {"上传被服务器拒绝：=1", "上传被服务器拒绝：=1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(spreadsheet_safe(c.field), c.cell);
        EXPECT_EQ(read_csv(csv_document({{"1", c.field}})), (std::vector<TableRow>{{"1", c.cell}}));
    }
    EXPECT_EQ(tab_separated({{"=1+1", "-x", "\t@y", "ok"}}), "'=1+1\t'-x\t' @y\tok\n");
}
