// Statements a connection keeps for reuse: taken again for the same SQL, always starting
// clean (no row, no read lock, no value bound by an earlier use), and never more than the cap.
#include "backend_harness.h"
#include "store/sqlite.h"

#include <string>
#include <vector>

namespace {

struct Db {
    TempDir dir;
    SqliteConnection db{(dir.path / "t.db").string(), false};
    Db() {
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t (v) VALUES ('a'), ('b'), ('c');");
    }
};

} // namespace

TEST(SqliteStatements, ReuseStartsCleanEachTime) {
    Db d;
    constexpr const char* kSelect = "SELECT ?1, (SELECT COUNT(*) FROM t)";
    {
        auto s = d.db.prepare(kSelect);
        s.bind(1, "first use");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.text(0), "first use");
    }
    EXPECT_EQ(d.db.keptStatements(), 1u);
    {
        // Taken back: the earlier value is not bound any more, and it sees the table as it is now.
        d.db.prepare("INSERT INTO t (v) VALUES ('d')").run();
        auto s = d.db.prepare(kSelect);
        EXPECT_EQ(d.db.keptStatements(), 1u); // the INSERT's, kept meanwhile
        ASSERT_TRUE(s.step());
        EXPECT_TRUE(s.isNull(0));
        EXPECT_EQ(s.integer(1), 4);
        EXPECT_FALSE(s.step());
    }

    // Two uses of one SQL at once are two statements, each with its own rows.
    auto a = d.db.prepare("SELECT v FROM t ORDER BY id");
    auto b = d.db.prepare("SELECT v FROM t ORDER BY id");
    ASSERT_TRUE(a.step() && a.step());
    ASSERT_TRUE(b.step());
    EXPECT_EQ(a.text(0), "b");
    EXPECT_EQ(b.text(0), "a");
}

TEST(SqliteStatements, AStatementLeftMidwayHoldsNothing) {
    Db d;
    {
        auto s = d.db.prepare("SELECT v FROM t ORDER BY id");
        ASSERT_TRUE(s.step()); // one row of three, then left
    }
    EXPECT_EQ(d.db.keptStatements(), 1u);
    // A statement still running would lock the table against being dropped, and keep the
    // write-ahead log from being checkpointed.
    EXPECT_NO_THROW(d.db.exec("DROP TABLE t"));
    auto check = d.db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.integer(0), 0); // not blocked
    // A kept statement whose table went away fails as a fresh one would, and is kept again.
    EXPECT_THROW(d.db.prepare("SELECT v FROM t ORDER BY id").step(), SqliteError);
    d.db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, w TEXT); INSERT INTO t (v) VALUES ('new');");
    auto again = d.db.prepare("SELECT v FROM t ORDER BY id");
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.text(0), "new");
}

TEST(SqliteStatements, KeptUpToTheCapAndOnlyWhatCanBeAskedForAgain) {
    Db d;
    {
        std::vector<Statement> live;
        for (std::size_t i = 0; i < SqliteConnection::kKeptStatements + 10; ++i)
            live.push_back(d.db.prepare("SELECT " + std::to_string(i)));
    }
    EXPECT_EQ(d.db.keptStatements(), SqliteConnection::kKeptStatements);

    Db e;
    // SQLite compiles only the first statement of these: the text it holds is not the one given.
    for (const char* sql : {"SELECT 1; SELECT 2", "SELECT 1;  "}) {
        auto s = e.db.prepare(sql);
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.integer(0), 1);
    }
    EXPECT_EQ(e.db.keptStatements(), 0u);
    // A failed prepare keeps nothing and leaves the connection usable.
    EXPECT_THROW(e.db.prepare("SELECT * FROM missing"), SqliteError);
    EXPECT_EQ(e.db.keptStatements(), 0u);
    auto ok = e.db.prepare("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(ok.step());
    EXPECT_EQ(ok.integer(0), 3);
}
