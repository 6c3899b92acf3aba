// Reading a statement's result columns by name: the journal's records depend on it to keep their
// fields apart whatever order a SELECT lists them in.

#include "journal/sqlite_database.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>

#include <variant>

using namespace yejian::journal;
using namespace yejian::journal::testing;

namespace {

TEST(SqliteStatement, ColumnsAreFoundByNameWhateverTheirOrder)
{
    TempFolder folder;
    auto opened = sqlite::Database::open(folder.file("columns.sqlite3"), 1000);
    ASSERT_TRUE(std::holds_alternative<sqlite::Database>(opened));
    auto& db = std::get<sqlite::Database>(opened);
    ASSERT_FALSE(db.execute("CREATE TABLE t (a INTEGER, b TEXT, c INTEGER);"
                            "INSERT INTO t VALUES (1, 'two', NULL)"));

    struct Case {
        const char* select;
    };
    for (const Case& c : {Case{"SELECT a, b, c FROM t"}, Case{"SELECT c, b, a FROM t"},
                          Case{"SELECT t.b AS b, t.c AS c, t.a AS a FROM t"}}) {
        SCOPED_TRACE(c.select);
        sqlite::Statement statement(db, c.select);
        const int a = statement.column("a");
        const int b = statement.column("b");
        const int c_at = statement.column("c");
        ASSERT_TRUE(statement.next_row());
        EXPECT_EQ(statement.integer(a), 1);
        EXPECT_EQ(statement.text(b), "two");
        EXPECT_EQ(statement.optional_integer(c_at), std::nullopt);
    }

    // A name the statement lacks (or a different case of it) is not one of its columns, and
    // reading there gives NULL rather than another column's value.
    sqlite::Statement statement(db, "SELECT a, count(*) AS n FROM t");
    EXPECT_EQ(statement.column("n"), 1);
    EXPECT_EQ(statement.column("b"), -1);
    EXPECT_EQ(statement.column("A"), -1);
    EXPECT_EQ(statement.column(""), -1);
    ASSERT_TRUE(statement.next_row());
    EXPECT_TRUE(statement.is_null(statement.column("b")));
    EXPECT_EQ(statement.optional_text(statement.column("b")), std::nullopt);

    // A statement that never prepared has no columns.
    sqlite::Statement broken(db, "SELECT nothing FROM nowhere");
    EXPECT_EQ(broken.column("nothing"), -1);
    EXPECT_FALSE(broken.next_row());
    EXPECT_TRUE(broken.failed().has_value());
}

} // namespace
