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
        {"1", "美食 🍜", "/p/a,b \"c\".jpg", "×", "", "上传被服务拒绝：\"x\"（HTTP 400）"},
        {"2", "", "/p/two\r\nlines\n.jpg", "√", "http://yejian.example/pins/5/", ""},
        {"3", ",", "\"", "\"\"", "\r", "\n"},
        {""},
    };
    EXPECT_EQ(read_csv(csv_document(rows)), rows);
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
