// Rows that keep a long value in the row are rows to every scan, whatever
// their columns look like; a value moved out of a growing row becomes a
// small blob that the scans pass over and the checks accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sql/ex/exlong.h"
#include "sql/ex/exqryfx_test.h"

namespace {

class ExLongRow : public ExQuery {
protected:
    Rows sorted(const std::string& text) {
        Rows r = query(text);
        std::sort(r.begin(), r.end());
        return r;
    }
    // The long value of the first row of a one-column query, read back
    // through its head: inline or from the blob store.
    std::string longValue(const std::string& text, bool* inlineValue) {
        EXPECT_LE(prepare(text), 99) << text;
        std::int32_t cap = 8192;
        EXPECT_LE(execute(&cap), 99) << text << " " << st->err.text;
        const RowBuffer* r = st->execRecord->replyRows;
        if (r->count < 1 || r->nCols != 1) return "no row";
        const unsigned char* col = r->data + 2;
        const LongValueHeader h = exLongDecode(col);
        *inlineValue = exLongIsInline(h);
        if (*inlineValue) return std::string(reinterpret_cast<const char*>(col + 20), static_cast<std::size_t>(h.length));
        std::string out(static_cast<std::size_t>(h.length), '\0');
        std::int32_t handle = 0, got = 0;
        const int rc = exGetLong(s, h, out.data(), h.length, &got, 0, &handle);
        exFreeLong(s, &handle);
        return rc < 100 && got == h.length ? out : "read failed " + std::to_string(rc);
    }
    // CHECK TABLE answers success with no message.
    void clean(const std::string& table) {
        EXPECT_EQ(exec("CHECK TABLE " + table), 0) << table << " " << where() << st->err.text;
        EXPECT_EQ(st->mq->end - st->mq->first, 0) << table;
    }
};

TEST_F(ExLongRow, AnIntegerThenAValueKeptInTheRowIsARow) {
    sql({"CREATE TABLE T (ID INTEGER, DOC LONG VARCHAR)", "INSERT INTO T VALUES (1, 'short text')",
         "INSERT INTO T VALUES (2, 'another short text')", "INSERT INTO T VALUES (0, 'zero')",
         "INSERT INTO T VALUES (3, '')"});
    const struct {
        const char* change;  // run before the queries, or none
        Rows ids;
        const char* count;
    } cases[] = {
        {nullptr, {"0", "1", "2", "3"}, "4"},
        {"UPDATE T SET ID = ID + 10", {"10", "11", "12", "13"}, "4"},
        {"UPDATE T SET DOC = 'longer text than before' WHERE ID = 11", {"10", "11", "12", "13"}, "4"},
        {"DELETE FROM T WHERE ID = 11", {"10", "12", "13"}, "3"},
        {"DELETE FROM T WHERE ID > 11", {"10"}, "1"},
    };
    for (const auto& c : cases) {
        if (c.change != nullptr) sql({c.change});
        EXPECT_EQ(sorted("SELECT ID FROM T"), c.ids) << (c.change ? c.change : "");
        EXPECT_EQ(query("SELECT COUNT(*) FROM T"), Rows{c.count}) << (c.change ? c.change : "");
        clean("T");
    }
    bool inl = false;
    EXPECT_EQ(longValue("SELECT DOC FROM T", &inl), "zero");
    EXPECT_TRUE(inl);
}

TEST_F(ExLongRow, AValueMovedOutOfAGrowingRowIsASmallBlob) {
    const std::string a(2000, 'a'), c(2500, 'c');
    sql({"CREATE TABLE B (ID INTEGER, A LONG VARCHAR, C LONG VARCHAR)",
         "INSERT INTO B VALUES (1, '" + a + "', 'x')", "INSERT INTO B VALUES (2, 'y', 'z')",
         "UPDATE B SET C = '" + c + "' WHERE ID = 1"});
    EXPECT_EQ(sorted("SELECT ID FROM B"), (Rows{"1", "2"}));
    EXPECT_EQ(query("SELECT COUNT(*) FROM B"), Rows{"2"});
    bool inl = true;
    EXPECT_EQ(longValue("SELECT A FROM B WHERE ID = 1", &inl), a);
    EXPECT_FALSE(inl);
    EXPECT_EQ(longValue("SELECT C FROM B WHERE ID = 1", &inl), c);
    clean("B");
    sql({"UPDATE B SET ID = ID + 10"});
    EXPECT_EQ(sorted("SELECT ID FROM B"), (Rows{"11", "12"}));
    sql({"DELETE FROM B WHERE ID = 11"});
    EXPECT_EQ(sorted("SELECT ID FROM B"), Rows{"12"});
    clean("B");
}

}  // namespace
